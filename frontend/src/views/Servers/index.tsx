import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { errorMessage, pingHost } from '../../bridge';
import type { PingResult } from '../../bridge';
import { fetchServers } from '../../community';
import { Card } from '../../components';
import { usePoll } from '../../lib/usePoll';
import {
  countryFlag,
  countryLabel,
  effectiveLatency,
  groupPlayersByCountry,
  latencyColor,
  latencyToneClass,
  mapLabel,
  orderServers,
  playlistLabel,
  probeAddress,
  serverFigures,
  serverKey,
} from './servers';
import type { ServerProbe, ServerRecord } from './servers';

const kRefreshMs = 30_000;
const kProbeWorkers = 8;
const kProbeTimeoutMs = 2000;
const kPending: ServerProbe = { state: 'pending' };

function asServerList(answer: unknown): ServerRecord[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter((s): s is ServerRecord => typeof s === 'object' && s !== null && !Array.isArray(s));
}

export function ServersView() {
  const [servers, setServers] = useState<ServerRecord[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [probes, setProbes] = useState<ReadonlyMap<string, ServerProbe>>(() => new Map());
  const [opened, setOpened] = useState<ReadonlySet<string>>(() => new Set());
  const passNumber = useRef(0);
  const passToken = useRef<{ cancelled: boolean } | null>(null);

  useEffect(
    () => () => {
      if (passToken.current) passToken.current.cancelled = true;
    },
    [],
  );

  const startProbePass = useCallback((list: ServerRecord[]) => {
    if (passToken.current) passToken.current.cancelled = true;
    const token = { cancelled: false };
    passToken.current = token;
    passNumber.current += 1;
    const pass = passNumber.current;
    const targets = list.flatMap((server) => {
      const address = probeAddress(server);
      return address ? [{ key: serverKey(server), ...address }] : [];
    });
    setProbes((previous) => {
      const next = new Map<string, ServerProbe>();
      for (const t of targets) next.set(t.key, previous.get(t.key) ?? kPending);
      return next;
    });
    let nextIndex = 0;
    const worker = async () => {
      for (;;) {
        if (token.cancelled) return;
        const target = targets[nextIndex];
        nextIndex += 1;
        if (target === undefined) return;
        let result: PingResult;
        try {
          result = await pingHost(target.ip, target.port, kProbeTimeoutMs);
        } catch (err) {
          result = { ok: false, latency_ms: null, error: errorMessage(err) };
        }
        if (token.cancelled || passNumber.current !== pass) return;
        setProbes((previous) => {
          if (!previous.has(target.key)) return previous;
          const next = new Map(previous);
          next.set(target.key, { state: 'done', result });
          return next;
        });
      }
    };
    for (let i = 0; i < Math.min(kProbeWorkers, targets.length); i += 1) void worker();
  }, []);

  usePoll(async (live) => {
    try {
      const list = asServerList(await fetchServers());
      if (!live()) return;
      setServers(list);
      startProbePass(list);
    } catch (err) {
      if (live()) setLoadError(errorMessage(err));
    }
  }, kRefreshMs);

  const ordered = useMemo(() => (servers ? orderServers(servers, probes) : []), [servers, probes]);
  const figures = servers ? serverFigures(servers) : null;

  const toggle = (key: string) =>
    setOpened((previous) => {
      const next = new Set(previous);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  return (
    <div className="flex flex-col gap-5" data-testid="servers-view">
      <div className="grid grid-cols-3 gap-4">
        <FigureTile label="服务器" value={figures ? String(figures.servers) : '—'} />
        <FigureTile label="在线玩家" value={String(figures?.players ?? 0)} />
        <FigureTile label="地区" value={figures && figures.regions > 0 ? String(figures.regions) : '—'} />
      </div>
      {loadError !== null && (
        <div role="alert" className="rounded-xl border border-red-500/30 bg-red-500/10 px-4 py-3 text-sm text-red-300">
          获取服务器列表失败：{loadError}
        </div>
      )}
      {servers === null && loadError === null && <div className="text-sm text-(--text-tertiary)">加载中…</div>}
      {servers !== null && servers.length === 0 && (
        <div className="text-sm text-(--text-tertiary)">暂无在线服务器</div>
      )}
      {ordered.map((server, index) => {
        const key = serverKey(server);
        return (
          <ServerCard
            key={`${key}#${index}`}
            server={server}
            probe={probes.get(key)}
            open={opened.has(key)}
            onToggle={() => toggle(key)}
          />
        );
      })}
    </div>
  );
}

function FigureTile({ label, value }: { label: string; value: string }) {
  return (
    <div className="glass px-5 py-4">
      <div className="text-2xl font-bold tabular-nums" data-testid={`figure-${label}`}>
        {value}
      </div>
      <div className="text-xs text-(--text-tertiary)">{label}</div>
    </div>
  );
}

function LatencyLine({ server, probe }: { server: ServerRecord; probe: ServerProbe | undefined }) {
  const latency = effectiveLatency(server, probe);
  if (latency !== null) {
    return <span className={latencyToneClass[latencyColor(latency)]}>{latency} ms</span>;
  }
  if (probeAddress(server) !== null && (probe === undefined || probe.state === 'pending')) {
    return <span className="text-(--text-tertiary)">测速中…</span>;
  }
  if (probe?.state === 'done') {
    return (
      <span className="text-red-400" title={probe.result.error ?? ''}>
        超时
      </span>
    );
  }
  return <span className="text-(--text-tertiary)">延迟未上报</span>;
}

interface ServerCardProps {
  server: ServerRecord;
  probe: ServerProbe | undefined;
  open: boolean;
  onToggle: () => void;
}

function ServerCard({ server, probe, open, onToggle }: ServerCardProps) {
  const players = Array.isArray(server.players) ? server.players : [];
  const canOpen = players.length > 0;
  const count = typeof server.player_count === 'number' ? server.player_count : 0;
  const country = typeof server.country === 'string' && server.country !== '' ? server.country : null;
  return (
    <Card padding={false} className="overflow-hidden">
      <div data-testid="server-card" data-server-name={server.name ?? ''}>
        <button
          type="button"
          disabled={!canOpen}
          onClick={onToggle}
          {...(canOpen ? { 'aria-expanded': open } : {})}
          className={`flex w-full items-center gap-4 px-5 py-4 text-left disabled:cursor-default ${canOpen ? 'hover:bg-white/3' : ''}`}
        >
          <div className="min-w-0 flex-1">
            <div className="truncate text-sm font-bold" data-testid="server-name">
              {server.name}
            </div>
            <div className="mt-1 flex flex-wrap items-center gap-2 text-xs text-(--text-tertiary)">
              {typeof server.map === 'string' && server.map !== '' && (
                <span className="rounded-md bg-white/6 px-2 py-0.5">
                  <span aria-hidden="true">▱</span> 地图 · {mapLabel(server.map)}
                </span>
              )}
              {typeof server.playlist === 'string' && server.playlist !== '' && (
                <span className="rounded-md bg-[#5b8def]/15 px-2 py-0.5 text-[#9dbaf5]">{playlistLabel(server.playlist)}</span>
              )}
              {typeof server.region === 'string' && server.region !== '' && <span>{server.region}</span>}
              {country !== null && (
                <span>
                  <span aria-hidden="true">{countryFlag(country)}</span> {countryLabel(country) || country}
                </span>
              )}
            </div>
          </div>
          <div className="text-right">
            <div className="flex items-baseline justify-end gap-1">
              <span className={`text-xl font-bold tabular-nums ${count > 0 ? 'text-emerald-400' : 'text-(--text-tertiary)'}`}>
                {count}
              </span>
              {server.max_players !== undefined && server.max_players !== null && (
                <span className="text-xs text-(--text-tertiary)">/{server.max_players}</span>
              )}
              <span className="text-xs text-(--text-tertiary)">玩家</span>
            </div>
            <div className="text-xs tabular-nums" data-testid="server-latency">
              <LatencyLine server={server} probe={probe} />
            </div>
          </div>
          {canOpen && (
            <span aria-hidden="true" className={`text-(--text-tertiary) transition ${open ? 'rotate-180' : ''}`}>
              ▾
            </span>
          )}
        </button>
        {open && canOpen && (
          <div className="flex flex-col gap-3 border-t border-white/8 px-5 py-4" data-testid="server-players">
            {groupPlayersByCountry(players).map((group) => (
              <div key={group.code ?? ''} data-testid="player-group">
                <div className="mb-1.5 flex items-center gap-2 text-sm">
                  <span aria-hidden="true">{group.code === null ? '🌐' : countryFlag(group.code)}</span>
                  <span className="font-medium">{group.label}</span>
                  <span className="text-[10px] text-(--text-tertiary)">{group.players.length} 人</span>
                </div>
                <div className="flex flex-wrap gap-1.5">
                  {group.players.map((p, i) => (
                    <span key={`${p.name ?? ''}#${i}`} className="rounded-md bg-white/6 px-2 py-0.5 font-mono text-xs">
                      {p.name}
                    </span>
                  ))}
                </div>
              </div>
            ))}
          </div>
        )}
      </div>
    </Card>
  );
}
