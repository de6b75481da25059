import { useState } from 'react';

import { cancelTeam, createTeam, fetchTeams, joinTeam, leaveTeam, useAuth } from '../../community';
import type { UserInfo } from '../../community';
import { Button, Card, SectionHeader } from '../../components';
import { errorMessage } from '../../bridge';
import { usePoll } from '../../lib/usePoll';
import { formatKd } from '../Leaderboard/labels';
import { sameJson, statusBadges, timeOfDay } from './teams';
import type { Team } from './teams';

const kRefreshMs = 5000;

interface Received {
  teams: Team[] | null;
}

export function TeamsView() {
  const { appKey, user } = useAuth();
  const loggedIn = appKey !== null && user !== null;
  const [received, setReceived] = useState<Received | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  usePoll(async (live) => {
    try {
      const envelope = await fetchTeams({ page_size: 50 });
      if (!live()) return;
      const data = (envelope as { data?: unknown } | null)?.data;
      setReceived({ teams: Array.isArray(data) ? (data as Team[]) : null });
    } catch (err) {
      console.warn('team list failed', errorMessage(err));
    }
  }, kRefreshMs);

  // Create and join report their failure; cancel and leave stay silent.
  const act = (action: (key: string) => Promise<unknown>, reportFailure: boolean) => {
    if (appKey === null) return;
    setBusy(true);
    if (reportFailure) setError(null);
    void action(appKey)
      .catch((err: unknown) => {
        if (reportFailure) setError(errorMessage(err));
        else console.warn('team action failed', errorMessage(err));
      })
      .finally(() => setBusy(false));
  };

  const subtitle = loggedIn
    ? `已登录为 ${user?.player_name ?? ''} · 每 5 秒自动刷新`
    : '每 5 秒自动刷新 · 登录入口位于左下角';

  return (
    <div className="flex flex-col gap-4" data-testid="teams-view">
      <SectionHeader
        title="组队大厅"
        subtitle={subtitle}
        right={
          loggedIn ? (
            <Button variant="secondary" disabled={busy} onClick={() => act((key) => createTeam(key, 2), true)}>
              创建队伍 (3人)
            </Button>
          ) : undefined
        }
      />
      {error !== null && (
        <div role="alert" className="rounded-lg border border-red-500/30 bg-red-500/10 px-3 py-2 text-xs text-red-300">
          {error}
        </div>
      )}
      {received === null && <div className="text-sm text-(--text-tertiary)">加载中…</div>}
      {received?.teams?.length === 0 && (
        <div className="text-sm text-(--text-tertiary)">
          暂无队伍{loggedIn ? '，可以创建一支队伍' : '，请从左下角登录后创建'}
        </div>
      )}
      {received?.teams && received.teams.length > 0 && (
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
          {received.teams.map((team, i) => (
            <TeamCard
              key={`${String(team.id)}#${i}`}
              team={team}
              user={loggedIn ? user : null}
              busy={busy}
              onCancel={() => act((key) => cancelTeam(key, team.id ?? ''), false)}
              onLeave={() => act((key) => leaveTeam(key, team.id ?? ''), false)}
              onJoin={() => act((key) => joinTeam(key, team.id ?? ''), true)}
            />
          ))}
        </div>
      )}
    </div>
  );
}

interface TeamCardProps {
  team: Team;
  user: UserInfo | null;
  busy: boolean;
  onCancel: () => void;
  onLeave: () => void;
  onJoin: () => void;
}

function TeamCard({ team, user, busy, onCancel, onLeave, onJoin }: TeamCardProps) {
  const members = Array.isArray(team.members) ? team.members : [];
  const free = typeof team.slots_remaining === 'number' && team.slots_remaining > 0 ? Math.floor(team.slots_remaining) : 0;
  const badge = team.status !== undefined && Object.hasOwn(statusBadges, team.status) ? statusBadges[team.status] : undefined;
  const isCreator = user !== null && typeof team.creator === 'object' && team.creator !== null && sameJson(team.creator.player_id, user.player_id);
  const isMember = user !== null && members.some((m) => sameJson(m.player_id, user.player_id));
  return (
    <Card>
      <div data-testid="team-card" data-team-id={String(team.id)}>
        <div className="mb-3 flex items-center gap-2">
          <span className="font-mono text-xs text-(--text-tertiary)">#{String(team.id ?? '')}</span>
          <span className={`rounded-md px-2 py-0.5 text-[11px] ${badge?.className ?? 'bg-white/8 text-(--text-tertiary)'}`} data-testid="team-status">
            {badge?.text ?? ''}
          </span>
          <span className="ml-auto text-xs text-white/30" data-testid="team-time">
            {timeOfDay(team.created_at)}
          </span>
        </div>
        <div className="flex flex-col gap-1.5">
          {members.map((m, i) => (
            <div key={`${JSON.stringify(m.player_id ?? null)}#${i}`} className="flex items-center gap-2 rounded-lg bg-white/4 px-3 py-1.5 text-sm" data-testid="team-member">
              <span className="min-w-0 truncate font-mono" title={m.player_name} data-testid="team-member-name">
                {m.player_name}
              </span>
              {m.role === 'creator' && <span className="shrink-0 rounded bg-amber-400/20 px-1.5 text-[10px] text-amber-300">队长</span>}
              <span className="ml-auto shrink-0 text-xs whitespace-nowrap text-(--text-tertiary)">K/D {formatKd(m.kd)}</span>
            </div>
          ))}
          {Array.from({ length: free }, (_, i) => (
            <div key={`free-${i}`} className="rounded-lg border border-dashed border-white/15 px-3 py-1.5 text-xs text-(--text-tertiary)" data-testid="team-free">
              空位
            </div>
          ))}
        </div>
        {user !== null && team.status === 'open' && (
          <div className="mt-3 flex gap-2" data-testid="team-actions">
            {isCreator && (
              <Button variant="secondary" size="sm" disabled={busy} onClick={onCancel}>
                取消队伍
              </Button>
            )}
            {isMember && !isCreator && (
              <Button variant="secondary" size="sm" disabled={busy} onClick={onLeave}>
                离开
              </Button>
            )}
            {!isMember && free > 0 && (
              <Button size="sm" disabled={busy} onClick={onJoin}>
                加入
              </Button>
            )}
          </div>
        )}
      </div>
    </Card>
  );
}
