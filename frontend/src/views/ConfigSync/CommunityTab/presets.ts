// Community configs as the web API returns them, and the reading of their
// profile text.

import type { ConfigComparison, ConfigGame, ConfigSection } from '../../../bridge';

export interface GameConfigPreset {
  id?: string | number;
  name?: string;
  creator_name?: string;
  source_game?: ConfigGame | string;
  has_mouse?: boolean;
  has_controller?: boolean;
  has_fov?: boolean;
  remark?: string | null;
  content?: string;
  updated_at?: number | string;
  [key: string]: unknown;
}

export interface ProfileLine {
  key: string;
  value: string;
}

const kLine = /^([A-Za-z0-9_]+)\s+"([^"]+)"$/;

/** The lines that are exactly a key and a quoted, non-empty value; all others are dropped. */
export function parseProfileLines(content: unknown): ProfileLine[] {
  if (typeof content !== 'string') return [];
  const lines: ProfileLine[] = [];
  for (const line of content.split(/\r?\n/)) {
    const m = kLine.exec(line);
    if (m) lines.push({ key: m[1] as string, value: m[2] as string });
  }
  return lines;
}

export interface KeyLabel {
  label: string;
  section: ConfigSection;
}

/** Key to label and section, from both snapshots of a scan. */
export function labelTable(comparison: ConfigComparison): Map<string, KeyLabel> {
  const table = new Map<string, KeyLabel>();
  for (const snapshot of [comparison.vorn, comparison.qv]) {
    for (const entry of snapshot.entries) {
      if (!table.has(entry.key)) table.set(entry.key, { label: entry.label, section: entry.section });
    }
  }
  return table;
}

export function detectedGames(comparison: ConfigComparison): ConfigGame[] {
  return (['vorn', 'qv'] as const).filter((g) => comparison[g].detected);
}

export const isConfigGame = (v: unknown): v is ConfigGame => v === 'vorn' || v === 'qv';

/** A copy of `set` with every listed key added (on) or removed (off). */
export function setWithKeys<T>(set: ReadonlySet<T>, keys: Iterable<T>, on: boolean): Set<T> {
  const next = new Set(set);
  for (const k of keys) {
    if (on) next.add(k);
    else next.delete(k);
  }
  return next;
}

export const setWithKey = <T,>(set: ReadonlySet<T>, key: T, on: boolean): Set<T> => setWithKeys(set, [key], on);

/** The source label of a community config's apply. */
export const communitySourceLabel = (preset: GameConfigPreset) =>
  `社区配置：${preset.name ?? ''}（${preset.creator_name ?? ''}）`;
