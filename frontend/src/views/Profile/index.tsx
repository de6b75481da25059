import { useState } from 'react';

import { fetchPlayerVsAll, fetchPlayerWeapons, useAuth } from '../../community';
import { Card, SectionHeader } from '../../components';
import { InputDeviceBadge } from '../Leaderboard/badges';
import { formatCount, formatKd, weaponLabel } from '../Leaderboard/labels';
import { ChoiceButtons, NameCell, NoData, StatCells, StatHeadCells, thLeft } from '../Leaderboard/parts';
import { useLatestEffect } from '../../lib/useLatestEffect';

export const profileRanges = [
  { value: 'today', label: '今日' },
  { value: 'yesterday', label: '昨日' },
  { value: 'week', label: '本周' },
  { value: 'last_week', label: '上周' },
  { value: 'month', label: '本月' },
  { value: 'all', label: '全部' },
] as const;

type ProfileRange = (typeof profileRanges)[number]['value'];

interface OpponentRow {
  opponent_id?: unknown;
  opponent_name?: string;
  input_device?: string | null;
  kills?: unknown;
  deaths?: unknown;
  kd?: unknown;
}

interface Summary {
  total_kills?: unknown;
  total_deaths?: unknown;
  kd?: unknown;
  nemesis?: { opponent_name?: string; input_device?: string | null; deaths?: unknown } | null;
}

interface WeaponRow {
  weapon?: string;
  input_device?: string | null;
  kills?: unknown;
  deaths?: unknown;
  kd?: unknown;
}

interface Stats {
  opponents: OpponentRow[];
  summary: Summary | null;
  weapons: WeaponRow[];
}

const rowsOf = <T,>(value: unknown): T[] =>
  Array.isArray(value) ? (value.filter((r) => typeof r === 'object' && r !== null) as T[]) : [];

export function ProfileView() {
  const { user } = useAuth();
  const [range, setRange] = useState<ProfileRange>('all');
  const [stats, setStats] = useState<Stats | null>(null);
  const [loading, setLoading] = useState(false);

  useLatestEffect((current) => {
    // A newer range or user, or leaving the view, makes this pair's outcome stale.
    setStats(null);
    if (user === null) {
      setLoading(false);
      return;
    }
    setLoading(true);
    const name = typeof user.player_name === 'string' ? user.player_name : '';
    const query = { page_size: 50, sort: 'kills', range };
    Promise.all([fetchPlayerVsAll(name, query), fetchPlayerWeapons(name, query)]).then(
      ([envelope, weapons]) => {
        if (!current()) return;
        const summary = (envelope as { summary?: unknown } | null)?.summary;
        setStats({
          opponents: rowsOf<OpponentRow>((envelope as { data?: unknown } | null)?.data),
          summary: typeof summary === 'object' && summary !== null ? (summary as Summary) : null,
          weapons: rowsOf<WeaponRow>(weapons),
        });
        setLoading(false);
      },
      () => {
        if (current()) setLoading(false);
      },
    );
  }, [user, range]);

  if (user === null) {
    return (
      <div data-testid="profile-view">
        <Card>
          <p className="py-6 text-center text-sm text-(--text-secondary)">
            请先点击左下角的「登录」并输入 AppKey，再查看个人数据。
          </p>
        </Card>
      </div>
    );
  }

  const name = typeof user.player_name === 'string' ? user.player_name : '';
  const summary = stats?.summary ?? null;
  const nemesis = summary?.nemesis && typeof summary.nemesis === 'object' ? summary.nemesis : null;
  return (
    <div className="flex flex-col gap-5" data-testid="profile-view">
      <div className="flex flex-wrap items-end justify-between gap-3">
        <div>
          <div className="text-[15px] font-medium">统计时间</div>
          <div className="text-xs text-(--text-tertiary)">对手和武器统计使用相同时间范围</div>
        </div>
        <div role="group" aria-label="统计时间范围" className="flex gap-1.5">
          <ChoiceButtons choices={profileRanges} chosen={range} onChoose={setRange} />
        </div>
      </div>
      <Card>
        <div className="flex items-center gap-4" data-testid="player-card">
          <div className="flex h-14 w-14 shrink-0 items-center justify-center rounded-full bg-[#5b8def]/25 text-xl font-bold" data-testid="avatar">
            {name.charAt(0).toUpperCase()}
          </div>
          <div className="min-w-0">
            <div className="truncate text-xl font-medium" title={name} data-testid="player-name">
              {name}
            </div>
            {summary !== null && (
              <div className="text-sm" data-testid="totals">
                击杀 <span className="text-emerald-400">{formatCount(summary.total_kills)}</span> 死亡{' '}
                <span className="text-red-400/70">{formatCount(summary.total_deaths)}</span> K/D {formatKd(summary.kd)}
              </div>
            )}
            {nemesis !== null && (
              <div className="mt-1 flex items-center gap-1.5 text-sm" data-testid="nemesis">
                宿敌：<span className="font-mono text-red-400">{nemesis.opponent_name}</span>
                <InputDeviceBadge device={nemesis.input_device} compact />
                (被击杀 {formatCount(nemesis.deaths)} 次)
              </div>
            )}
          </div>
        </div>
      </Card>
      {loading && <div className="text-sm text-(--text-tertiary)">加载中…</div>}
      <div className="grid grid-cols-1 gap-5 lg:grid-cols-2">
        <Card>
          <SectionHeader title="对手击杀统计" />
          <div className="max-h-[400px] overflow-auto">
            <table className="w-full text-sm" data-testid="opponents-table">
              <thead className="sticky top-0 bg-[#1b2026] text-xs text-(--text-tertiary)">
                <tr>
                  <th className={thLeft}>对手</th>
                  <th className={thLeft}>输入设备</th>
                  <StatHeadCells />
                </tr>
              </thead>
              <tbody>
                {stats?.opponents.map((row, i) => (
                  <tr key={`${JSON.stringify(row.opponent_id ?? row.opponent_name ?? null)}|${row.input_device ?? 'unknown'}#${i}`} className="border-t border-white/5" data-testid="opponent-row">
                    <td className="px-3 py-2 font-mono">
                      <NameCell name={row.opponent_name} testId="opponent-name" />
                    </td>
                    <td className="px-3 py-2">
                      <InputDeviceBadge device={row.input_device} compact />
                    </td>
                    <StatCells kills={row.kills} deaths={row.deaths} kd={row.kd} />
                  </tr>
                ))}
              </tbody>
            </table>
            {stats?.opponents.length === 0 && <NoData />}
          </div>
        </Card>
        <Card>
          <SectionHeader title="武器统计" />
          <div className="max-h-[400px] overflow-y-auto">
            <table className="w-full text-sm" data-testid="weapons-table">
              <thead className="sticky top-0 bg-[#1b2026] text-xs text-(--text-tertiary)">
                <tr>
                  <th className={thLeft}>武器</th>
                  <StatHeadCells />
                </tr>
              </thead>
              <tbody>
                {stats?.weapons.map((row, i) => (
                  <tr key={`${row.weapon ?? ''}|${row.input_device ?? 'unknown'}#${i}`} className="border-t border-white/5" data-testid="weapon-row">
                    <td className="px-3 py-2">{weaponLabel(row.weapon)}</td>
                    <StatCells kills={row.kills} deaths={row.deaths} kd={row.kd} />
                  </tr>
                ))}
              </tbody>
            </table>
            {stats?.weapons.length === 0 && <NoData />}
          </div>
        </Card>
      </div>
    </div>
  );
}
