import { useState } from 'react';

import { fetchKdLeaderboard, fetchWeaponLeaderboard } from '../../community';
import { Card, SectionHeader } from '../../components';
import { InputDeviceBadge, RankBadge } from './badges';
import { weaponLabel } from './labels';
import { ChoiceButtons, NameCell, NoData, StatCells, StatHeadCells, thLeft } from './parts';
import type { Choice } from './parts';
import { useLatestEffect } from '../../lib/useLatestEffect';

type Board = 'kills' | 'weapons';

export interface LeaderRow {
  name?: string;
  input_device?: string | null;
  kills?: number;
  deaths?: number;
  kd?: number;
  nucleus_id?: unknown;
  weapon?: string;
}

export const leaderboardRanges = [
  { value: 'today', label: '今日' },
  { value: 'yesterday', label: '昨日' },
  { value: 'week', label: '本周' },
  { value: 'month', label: '本月' },
  { value: 'all', label: '全部' },
] as const satisfies readonly Choice<string>[];

type LeaderboardRange = (typeof leaderboardRanges)[number]['value'];

const boards: Choice<Board>[] = [
  { value: 'kills', label: '击杀排行' },
  { value: 'weapons', label: '武器排行' },
];

function asRows(answer: unknown): LeaderRow[] {
  return Array.isArray(answer) ? (answer.filter((r) => typeof r === 'object' && r !== null) as LeaderRow[]) : [];
}

function rowKey(row: LeaderRow, index: number): string {
  const who = row.nucleus_id !== undefined && row.nucleus_id !== null ? JSON.stringify(row.nucleus_id) : String(row.name);
  return `${row.weapon ?? ''}|${who}|${row.input_device ?? 'unknown'}#${index}`;
}

export function LeaderboardView() {
  const [board, setBoard] = useState<Board>('kills');
  const [range, setRange] = useState<LeaderboardRange>('week');
  const [lists, setLists] = useState<Partial<Record<Board, LeaderRow[]>>>({});
  const [loading, setLoading] = useState(false);

  useLatestEffect((current) => {
    // A newer choice or leaving the view makes this request's outcome stale.
    setLoading(true);
    const query = { range, page_size: 50, sort: 'kills' };
    const load = board === 'kills' ? fetchKdLeaderboard(query) : fetchWeaponLeaderboard(query);
    load.then(
      (answer) => {
        if (!current()) return;
        setLists((previous) => ({ ...previous, [board]: asRows(answer) }));
        setLoading(false);
      },
      () => {
        if (current()) setLoading(false);
      },
    );
  }, [board, range]);

  const list = lists[board];
  return (
    <div className="flex flex-col gap-5" data-testid="leaderboard-view">
      <div className="flex flex-wrap items-center gap-2">
        <ChoiceButtons choices={boards} chosen={board} onChoose={setBoard} large />
        <span className="mx-2 h-6 w-px bg-white/10" />
        <ChoiceButtons choices={leaderboardRanges} chosen={range} onChoose={setRange} />
      </div>
      {loading && <div className="text-sm text-(--text-tertiary)">加载中…</div>}
      {list !== undefined && (
        <Card>
          <SectionHeader title={board === 'kills' ? '击杀排行榜' : '武器排行榜'} />
          <BoardTable rows={list} withWeapon={board === 'weapons'} />
        </Card>
      )}
    </div>
  );
}

function BoardTable({ rows, withWeapon }: { rows: LeaderRow[]; withWeapon: boolean }) {
  return (
    <div className="overflow-x-auto">
      <table className="w-full text-sm" data-testid="board-table">
        <thead className="text-xs text-(--text-tertiary)">
          <tr>
            <th className={`${thLeft} w-10`}>#</th>
            {withWeapon && <th className={thLeft}>武器</th>}
            <th className={thLeft}>玩家</th>
            <th className={thLeft}>输入设备</th>
            <StatHeadCells />
          </tr>
        </thead>
        <tbody>
          {rows.map((row, i) => (
            <tr key={rowKey(row, i)} className="border-t border-white/5" data-testid="board-row">
              <td className="px-3 py-2">
                <RankBadge position={i + 1} />
              </td>
              {withWeapon && <td className="px-3 py-2">{weaponLabel(row.weapon)}</td>}
              <td className="px-3 py-2 font-mono">
                <NameCell name={row.name} />
              </td>
              <td className="px-3 py-2">
                <InputDeviceBadge device={row.input_device} compact />
              </td>
              <StatCells kills={row.kills} deaths={row.deaths} kd={row.kd} />
            </tr>
          ))}
        </tbody>
      </table>
      {rows.length === 0 && <NoData />}
    </div>
  );
}
