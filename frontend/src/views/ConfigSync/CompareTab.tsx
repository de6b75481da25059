import { useState } from 'react';

import type { ConfigComparison, ConfigGame, GameConfigEntry, GameConfigSnapshot } from '../../bridge';
import { Button, Card } from '../../components';
import { compareEntries, compareRows, copyKeys } from './logic';
import type { CompareStatus, SectionFilter } from './logic';
import { FilterChip, SectionTag, gameLabels, sectionLabels } from './shared';

export interface CompareTabProps {
  comparison: ConfigComparison;
  busy: boolean;
  onSync: (source: ConfigGame, target: ConfigGame, keys: string[]) => void | Promise<void>;
}

const filters: { value: SectionFilter; label: string }[] = [
  { value: 'all', label: '全部' },
  { value: 'mouse_keyboard', label: sectionLabels.mouse_keyboard },
  { value: 'controller', label: sectionLabels.controller },
  { value: 'fov', label: sectionLabels.fov },
];

export function CompareTab({ comparison, busy, onSync }: CompareTabProps) {
  const [filter, setFilter] = useState<SectionFilter>('all');
  const rows = compareRows(comparison, filter);
  const canCopy = !busy && comparison.vorn.detected && comparison.qv.detected;
  return (
    <div className="flex flex-col gap-5" data-testid="compare-tab">
      <div className="grid grid-cols-2 gap-4">
        <SnapshotCard snapshot={comparison.vorn} />
        <SnapshotCard snapshot={comparison.qv} />
      </div>
      <Card padding={false}>
        <div className="flex items-center gap-2 border-b border-white/5 px-4 py-3">
          {filters.map((f) => (
            <FilterChip key={f.value} active={filter === f.value} onClick={() => setFilter(f.value)}>
              {f.label}
            </FilterChip>
          ))}
          <div className="ml-auto flex gap-2">
            <Button variant="secondary" disabled={!canCopy} onClick={() => void onSync('vorn', 'qv', copyKeys(rows, 'vorn'))}>
              Vorn → QV
            </Button>
            <Button variant="secondary" disabled={!canCopy} onClick={() => void onSync('qv', 'vorn', copyKeys(rows, 'qv'))}>
              QV → Vorn
            </Button>
          </div>
        </div>
        <div className="max-h-[560px] overflow-auto">
          <table className="w-full table-fixed text-sm">
            <thead className="sticky top-0 z-10 bg-[#111826] text-left text-xs text-(--text-tertiary)">
              <tr>
                <th className="w-[34%] px-4 py-2 font-normal">配置项</th>
                <th className="px-4 py-2 font-normal">Vorn</th>
                <th className="px-4 py-2 font-normal">QV</th>
                <th className="px-4 py-2 text-right font-normal">状态</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => (
                <tr key={row.key} className="border-t border-white/5" data-testid="compare-row" data-key={row.key}>
                  <td className="px-4 py-2">
                    <div className="flex items-center gap-2">
                      <SectionTag section={row.vorn.section} />
                      <span className="truncate font-medium">{row.vorn.label}</span>
                    </div>
                    <div className="truncate font-mono text-[11px] text-(--text-tertiary)">{row.key}</div>
                  </td>
                  <td className="px-4 py-2" data-testid="value-vorn">
                    <EntryValueCell entry={row.vorn} />
                  </td>
                  <td className="px-4 py-2" data-testid="value-qv">
                    <EntryValueCell entry={row.qv} />
                  </td>
                  <td className="px-4 py-2 text-right">
                    <CompareStatusBadge status={compareEntries(row.vorn, row.qv)} />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </Card>
    </div>
  );
}

function SnapshotCard({ snapshot }: { snapshot: GameConfigSnapshot }) {
  return (
    <Card>
      <div className="flex items-center gap-3" data-testid="snapshot-card" data-game={snapshot.game}>
        <span className="text-[15px] font-medium">{gameLabels[snapshot.game]}</span>
        <span
          data-testid="snapshot-badge"
          className={`rounded-full px-2 py-0.5 text-xs ${
            snapshot.detected ? 'bg-emerald-500/15 text-emerald-200' : 'bg-white/8 text-(--text-tertiary)'
          }`}
        >
          {snapshot.detected ? `已检测 · ${snapshot.files.length} 个文件` : '未检测到'}
        </span>
      </div>
      <div className="mt-2 truncate font-mono text-xs text-(--text-tertiary)" title={snapshot.root_path}>
        {snapshot.root_path}
      </div>
    </Card>
  );
}

function EntryValueCell({ entry }: { entry: GameConfigEntry }) {
  const base = 'font-mono tabular-nums';
  if (entry.conflict) {
    return (
      <span className={`${base} text-red-300`} title={entry.values.join(', ')}>
        {`多值冲突 (${entry.values.length})`}
      </span>
    );
  }
  if (entry.present) return <span className={base}>{entry.value}</span>;
  return <span className={`${base} text-white/25`}>—</span>;
}

const statusBadges: Record<CompareStatus, { text: string; tint: string }> = {
  same: { text: '相同', tint: 'bg-emerald-500/15 text-emerald-200' },
  different: { text: '不同', tint: 'bg-amber-500/15 text-amber-200' },
  missing: { text: '缺失', tint: 'bg-white/8 text-(--text-tertiary)' },
  conflict: { text: '冲突', tint: 'bg-red-500/15 text-red-200' },
};

function CompareStatusBadge({ status }: { status: CompareStatus }) {
  const badge = statusBadges[status];
  return (
    <span className={`rounded-full px-2 py-0.5 text-xs ${badge.tint}`} data-testid="compare-status" data-status={status}>
      {badge.text}
    </span>
  );
}
