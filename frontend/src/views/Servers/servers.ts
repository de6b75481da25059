// Pure helpers of the servers view: identity, probe address, labels, order
// and player groups.

import type { PingResult } from '../../bridge';

export interface ServerPlayer {
  name?: string;
  country?: string | null;
}

export interface ServerRecord {
  name?: string;
  short_name?: string | null;
  map?: string | null;
  playlist?: string | null;
  region?: string | null;
  country?: string | null;
  ip?: string | null;
  port?: number | null;
  player_count?: number;
  max_players?: number | null;
  ping?: number | null;
  players?: ServerPlayer[] | null;
}

export type ServerProbe = { state: 'pending' } | { state: 'done'; result: PingResult };

const keyFields = ['short_name', 'name', 'map', 'region', 'country', 'ip', 'port'] as const;

/** The identity that keys probe results, the opened state and the card. */
export function serverKey(server: ServerRecord): string {
  return keyFields
    .map((field) => server[field])
    .filter((value) => value !== undefined && value !== null)
    .map((value) => String(value))
    .join('|');
}

/** Where to probe a server, or null when it has no usable address. */
export function probeAddress(server: ServerRecord): { ip: string; port: number } | null {
  const ip = typeof server.ip === 'string' ? server.ip.trim() : '';
  const port = typeof server.port === 'number' ? server.port : 0;
  if (ip === '' || port === 0) return null;
  return { ip, port };
}

export const playlistNames: Readonly<Record<string, string>> = {
  fs_dm: 'FFA',
  fs_prophunt: 'Prophunt',
  fs_1v1: '1v1',
  fs_duckhunt: 'Duckhunt',
  fs_mantlejumppractice: 'Mantle Jump',
  fs_infected: 'Infected',
  custom_tdm: 'TDM',
  custom_ctf: 'CTF',
  survival: 'Battle Royal',
  fs_movementgym: 'Movement Gym',
  fs_survival_solos: 'BR Solo',
  fs_vamp_1v1: 'Vamp 1v1',
  fs_realistic_ttv: 'Realistic FFA',
  fs_dm_fast_instagib: 'Instagib',
};

export const mapNames: Readonly<Record<string, string>> = {
  mp_lobby: 'Lobby',
  mp_harbor_reach: 'Harbor Reach',
  mp_ashen_vale: 'Ashen Vale',
  mp_saltworks: 'Saltworks',
  mp_frostline: 'Frostline',
  mp_old_quarry: 'Old Quarry',
  mp_skyhold: 'Skyhold',
  mp_ironwood: 'Ironwood',
  mp_drydock: 'Drydock',
  mp_sunken_market: 'Sunken Market',
  mp_red_canyon: 'Red Canyon',
  mp_glasshouse: 'Glasshouse',
  mp_north_relay: 'North Relay',
  mp_tidewater: 'Tidewater',
  mp_bastion: 'Bastion',
};

function lookUp(table: Readonly<Record<string, string>>, id: string | null | undefined): string {
  if (id === undefined || id === null || id === '') return '';
  return Object.hasOwn(table, id) ? (table[id] as string) : id;
}

export const playlistLabel = (id: string | null | undefined) => lookUp(playlistNames, id);
export const mapLabel = (id: string | null | undefined) => lookUp(mapNames, id);

let regionNames: Intl.DisplayNames | null | undefined;

function regionNamesZh(): Intl.DisplayNames | null {
  if (regionNames === undefined) {
    try {
      regionNames = new Intl.DisplayNames(['zh-CN'], { type: 'region', fallback: 'code' });
    } catch {
      regionNames = null;
    }
  }
  return regionNames;
}

/** The Simplified Chinese name of a region code; the code when it has none. */
export function countryLabel(code: string | null | undefined): string {
  if (code === undefined || code === null || code === '') return '';
  const upper = code.toUpperCase();
  if (!/^(?:[A-Z]{2}|\d{3})$/.test(upper)) return code;
  try {
    return regionNamesZh()?.of(upper) ?? upper;
  } catch {
    return upper;
  }
}

/** The flag of a two-letter code; a globe for anything else. */
export function countryFlag(code: string | null | undefined): string {
  const upper = (code ?? '').trim().toUpperCase();
  if (!/^[A-Z]{2}$/.test(upper)) return '🌐';
  return String.fromCodePoint(...[...upper].map((c) => (c.codePointAt(0) as number) + 127397));
}

export type LatencyTone = 'green' | 'yellow' | 'red';

export function latencyColor(ms: number): LatencyTone {
  if (ms < 80) return 'green';
  if (ms < 160) return 'yellow';
  return 'red';
}

export const latencyToneClass: Record<LatencyTone, string> = {
  green: 'text-emerald-400',
  yellow: 'text-amber-300',
  red: 'text-red-400',
};

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The probe's latency when it succeeded, else the list's ping above 0, else null. */
export function effectiveLatency(server: ServerRecord, probe: ServerProbe | undefined): number | null {
  if (probe?.state === 'done' && probe.result.ok && isNumber(probe.result.latency_ms)) return probe.result.latency_ms;
  if (isNumber(server.ping) && server.ping > 0) return server.ping;
  return null;
}

const playerCount = (s: ServerRecord) => (isNumber(s.player_count) ? s.player_count : 0);

/**
 * Populated servers first; within each part by latency ascending (unknown
 * last), then by player count descending; the list order breaks the rest.
 */
export function orderServers(servers: readonly ServerRecord[], probes: ReadonlyMap<string, ServerProbe>): ServerRecord[] {
  const rows = servers.map((server, index) => ({
    server,
    index,
    populated: playerCount(server) > 0,
    latency: effectiveLatency(server, probes.get(serverKey(server))),
  }));
  rows.sort((a, b) => {
    if (a.populated !== b.populated) return a.populated ? -1 : 1;
    if (a.latency !== b.latency) {
      if (a.latency === null) return 1;
      if (b.latency === null) return -1;
      return a.latency - b.latency;
    }
    const players = playerCount(b.server) - playerCount(a.server);
    return players !== 0 ? players : a.index - b.index;
  });
  return rows.map((r) => r.server);
}

export function serverFigures(servers: readonly ServerRecord[]) {
  const regions = new Set<string>();
  let players = 0;
  for (const s of servers) {
    players += playerCount(s);
    if (typeof s.region === 'string' && s.region !== '') regions.add(s.region);
  }
  return { servers: servers.length, players, regions: regions.size };
}

export interface PlayerGroup {
  code: string | null;
  label: string;
  players: ServerPlayer[];
}

/** Players by country: biggest groups first, ties by label, the unknown group last. */
export function groupPlayersByCountry(players: readonly ServerPlayer[]): PlayerGroup[] {
  const groups = new Map<string | null, ServerPlayer[]>();
  for (const player of players) {
    const trimmed = typeof player.country === 'string' ? player.country.trim().toUpperCase() : '';
    const code = trimmed === '' ? null : trimmed;
    const list = groups.get(code) ?? [];
    list.push(player);
    groups.set(code, list);
  }
  const byName = (a: ServerPlayer, b: ServerPlayer) => String(a.name ?? '').localeCompare(String(b.name ?? ''));
  const result: PlayerGroup[] = [...groups].map(([code, list]) => ({
    code,
    label: code === null ? '未知国家' : countryLabel(code) || code,
    players: [...list].sort(byName),
  }));
  return result.sort((a, b) => {
    if ((a.code === null) !== (b.code === null)) return a.code === null ? 1 : -1;
    const size = b.players.length - a.players.length;
    return size !== 0 ? size : a.label.localeCompare(b.label);
  });
}
