import { useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';

import { fetchKdLeaderboard, fetchWeaponLeaderboard } from '../../community';
import { Card, SectionHeader } from '../../components';
import { InputDeviceBadge, RankBadge } from './badges';
import { formatCount, formatKd, weaponLabel } from './labels';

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
] as const;

const boards: { value: Board; label: string }[] = [
  { value: 'kills', label: '击杀排行' },
  { value: 'weapons', label: '武器排行' },
];

export function choiceClass(chosen: boolean): string {
  return chosen
    ? 'border-[#5b8def] bg-[#5b8def]/15 text-white'
    : 'border-white/10 text-(--text-tertiary) hover:bg-white/5';
}

function asRows(answer: unknown): LeaderRow[] {
  return Array.isArray(answer) ? (answer.filter((r) => typeof r === 'object' && r !== null) as LeaderRow[]) : [];
}

function rowKey(row: LeaderRow, index: number): string {
  const who = row.nucleus_id !== undefined && row.nucleus_id !== null ? JSON.stringify(row.nucleus_id) : String(row.name);
  return `${row.weapon ?? ''}|${who}|${row.input_device ?? 'unknown'}#${index}`;
}

export function LeaderboardView() {
  const [board, setBoard] = useState<Board>('kills');
  const [range, setRange] = useState<string>('week');
  const [lists, setLists] = useState<Partial<Record<Board, LeaderRow[]>>>({});
  const [loading, setLoading] = useState(false);
  const request = useRef(0);

  useEffect(() => {
    request.current += 1;
    const mine = request.current;
    const current = () => request.current === mine;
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
    // Leaving the view or a newer choice makes this request's outcome stale.
    return () => {
      if (current()) request.current += 1;
    };
  }, [board, range]);

  const list = lists[board];
  return (
    <div className="flex flex-col gap-5" data-testid="leaderboard-view">
      <div className="flex flex-wrap items-center gap-2">
        {boards.map((b) => (
          <button
            key={b.value}
            type="button"
            aria-pressed={board === b.value}
            onClick={() => setBoard(b.value)}
            className={`rounded-lg border px-4 py-2 text-sm ${choiceClass(board === b.value)}`}
          >
            {b.label}
          </button>
        ))}
        <span className="mx-2 h-6 w-px bg-white/10" />
        {leaderboardRanges.map((r) => (
          <button
            key={r.value}
            type="button"
            aria-pressed={range === r.value}
            onClick={() => setRange(r.value)}
            className={`rounded-lg border px-3 py-1.5 text-xs ${choiceClass(range === r.value)}`}
          >
            {r.label}
          </button>
        ))}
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

export const thLeft = 'px-3 py-2 text-left font-normal';
export const thRight = 'px-3 py-2 text-right font-normal';
export const tdNum = 'px-3 py-2 text-right tabular-nums';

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
            <th className={thRight}>击杀</th>
            <th className={thRight}>死亡</th>
            <th className={thRight}>K/D</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row, i) => (
            <tr key={rowKey(row, i)} className="border-t border-white/5" data-testid="board-row">
              <td className="px-3 py-2">
                <RankBadge position={i + 1} />
              </td>
              {withWeapon && <td className="px-3 py-2">{weaponLabel(row.weapon)}</td>}
              <td className="px-3 py-2 font-mono">{row.name}</td>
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

export function StatCells({ kills, deaths, kd }: { kills: unknown; deaths: unknown; kd: unknown }): ReactNode {
  return (
    <>
      <td className={`${tdNum} text-emerald-400`}>{formatCount(kills)}</td>
      <td className={`${tdNum} text-red-400/70`}>{formatCount(deaths)}</td>
      <td className={`${tdNum} font-medium`}>{formatKd(kd)}</td>
    </>
  );
}

export function NoData() {
  return <div className="py-6 text-center text-sm text-(--text-tertiary)">暂无数据</div>;
}
