// The config sync screen's pure rules: how two games' entries compare, which
// keys a copy takes, the apply totals and summary, and the backup list's
// formatters.

import type {
  ApplyConfigResult,
  ConfigApplyPreview,
  ConfigComparison,
  ConfigGame,
  ConfigSection,
  GameConfigEntry,
} from '../../bridge';
import { gameLabels } from './shared';

export type CompareStatus = 'same' | 'different' | 'missing' | 'conflict';
export type SectionFilter = 'all' | ConfigSection;

export interface CompareRow {
  key: string;
  vorn: GameConfigEntry;
  qv: GameConfigEntry;
}

export function compareEntries(a: GameConfigEntry, b: GameConfigEntry): CompareStatus {
  if (a.conflict || b.conflict) return 'conflict';
  if (!a.present || !b.present) return 'missing';
  // Exact text: 1 and 1.0 are different values in a game file.
  return a.value === b.value ? 'same' : 'different';
}

const absent = (entry: GameConfigEntry): GameConfigEntry => ({
  ...entry,
  present: false,
  value: null,
  values: [],
  locations: [],
  conflict: false,
});

/**
 * The rows shown under a filter: vorn's entries in order, each with qv's entry
 * of the same key (a key qv does not list counts as absent there).
 */
export function compareRows(comparison: ConfigComparison, filter: SectionFilter): CompareRow[] {
  const qvByKey = new Map(comparison.qv.entries.map((e) => [e.key, e]));
  return comparison.vorn.entries
    .filter((e) => filter === 'all' || e.section === filter)
    .map((vorn) => ({ key: vorn.key, vorn, qv: qvByKey.get(vorn.key) ?? absent(vorn) }));
}

/** The keys a copy from `game` takes: shown rows whose entry there is present and single-valued. */
export function copyKeys(rows: readonly CompareRow[], game: ConfigGame): string[] {
  return rows.filter((row) => row[game].present && !row[game].conflict).map((row) => row.key);
}

export const syncSourceLabel = (source: ConfigGame, target: ConfigGame) => `${gameLabels[source]} → ${gameLabels[target]}`;

/** How many values the apply would replace, over every target. */
export const replaceTotal = (preview: ConfigApplyPreview) =>
  preview.targets.reduce((sum, target) => sum + target.replace_count, 0);

export function confirmLabel(total: number, busy: boolean): string {
  if (busy) return '应用中…';
  if (total === 0) return '没有需要替换的值';
  return `确认替换 ${total} 项`;
}

export const applySummary = (result: ApplyConfigResult) =>
  result.targets
    .map((t) => `${gameLabels[t.game]}：替换 ${t.replaced}，跳过 ${t.unchanged}，缺失 ${t.missing}`)
    .join('；');

/** Bytes as B, KB or MB with one decimal; there is no larger unit. */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function operationSourceLabel(source: string): string {
  if (source === 'manual') return '手动';
  if (source.startsWith('apply:')) return '应用前';
  if (source.startsWith('restore:')) return '恢复前';
  return source;
}
