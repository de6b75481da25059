import { describe, expect, it } from 'vitest';

import {
  countryFlag,
  countryLabel,
  groupPlayersByCountry,
  latencyColor,
  mapLabel,
  orderServers,
  playlistLabel,
  probeAddress,
  serverFigures,
  serverKey,
} from './servers';
import type { ServerProbe, ServerRecord } from './servers';

describe('serverKey', () => {
  it.each([
    [{ short_name: 'sh1', name: 'A', map: 'mp_lobby', region: 'CN', country: 'cn', ip: '1.2.3.4', port: 37015 }, 'sh1|A|mp_lobby|CN|cn|1.2.3.4|37015'],
    [{ name: 'A', short_name: null, ip: '1.2.3.4', player_count: 3 }, 'A|1.2.3.4'],
    [{ name: 'A', port: 0 }, 'A|0'],
    [{ name: '' }, ''],
    [{}, ''],
  ])('%j gives %j', (server, key) => {
    expect(serverKey(server as ServerRecord)).toBe(key);
  });
});

describe('probeAddress', () => {
  it.each([
    [{ ip: ' 10.0.0.1 ', port: 27015 }, { ip: '10.0.0.1', port: 27015 }],
    [{ ip: '10.0.0.1' }, null],
    [{ ip: '10.0.0.1', port: 0 }, null],
    [{ ip: '   ', port: 1 }, null],
    [{ port: 1 }, null],
  ])('%j gives %j', (server, address) => {
    expect(probeAddress(server as ServerRecord)).toEqual(address);
  });
});

describe('latencyColor', () => {
  it.each([
    [0, 'green'],
    [79, 'green'],
    [80, 'yellow'],
    [159, 'yellow'],
    [160, 'red'],
  ])('%d ms is %s', (ms, tone) => {
    expect(latencyColor(ms)).toBe(tone);
  });
});

describe('labels', () => {
  it.each([
    ['cn', '中国'],
    ['JP', '日本'],
    ['150', '欧洲'],
    ['999', '999'],
    ['ZZ', '未知地区'],
    ['XQ', 'XQ'],
    ['chn', 'chn'],
    [' cn', ' cn'],
    ['', ''],
    [undefined, ''],
  ])('countryLabel(%j) is %j', (code, label) => {
    expect(countryLabel(code)).toBe(label);
  });

  it.each([
    [' cn ', '🇨🇳'],
    ['us', '🇺🇸'],
    ['chn', '🌐'],
    ['', '🌐'],
    [null, '🌐'],
  ])('countryFlag(%j) is %j', (code, flag) => {
    expect(countryFlag(code)).toBe(flag);
  });

  it.each([
    [playlistLabel, 'fs_dm', 'FFA'],
    [playlistLabel, 'FS_DM', 'FS_DM'],
    [playlistLabel, 'my_mode', 'my_mode'],
    [playlistLabel, '', ''],
    [mapLabel, 'mp_lobby', 'Lobby'],
    [mapLabel, 'mp_unknown', 'mp_unknown'],
    [mapLabel, 'toString', 'toString'],
    [mapLabel, null, ''],
  ])('%o(%j) is %j', (fn, id, label) => {
    expect(fn(id)).toBe(label);
  });
});

describe('orderServers', () => {
  const done = (latency: number | null, ok = true): ServerProbe => ({
    state: 'done',
    result: { ok, latency_ms: latency, error: ok ? null : 'timeout' },
  });

  it.each([
    {
      name: 'a known latency before an unknown one; a server without players after both',
      servers: [
        { name: 'unknown', ip: 'a', port: 1, player_count: 5 },
        { name: 'empty-near', ip: 'b', port: 1, player_count: 0 },
        { name: 'known', ip: 'c', port: 1, player_count: 1 },
      ],
      probes: { 'unknown|a|1': { state: 'pending' }, 'empty-near|b|1': done(5), 'known|c|1': done(120) },
      order: ['known', 'unknown', 'empty-near'],
    },
    {
      name: 'a failed probe falls back to the reported ping',
      servers: [
        { name: 'p45', ip: 'a', port: 1, player_count: 1, ping: 45 },
        { name: 'p30', ip: 'b', port: 1, player_count: 1, ping: 30 },
      ],
      probes: { 'p45|a|1': done(null, false), 'p30|b|1': done(60) },
      order: ['p45', 'p30'],
    },
    {
      name: 'equal latencies by players descending, then list order',
      servers: [
        { name: 'a', player_count: 2 },
        { name: 'b', player_count: 9 },
        { name: 'c', player_count: 2 },
        { name: 'd', player_count: 0 },
        { name: 'e', player_count: 0, ping: 0 },
      ],
      probes: {},
      order: ['b', 'a', 'c', 'd', 'e'],
    },
    {
      name: 'a probe of 0 ms counts as known',
      servers: [
        { name: 'slow', player_count: 1, ping: 10 },
        { name: 'zero', ip: 'z', port: 2, player_count: 1 },
      ],
      probes: { 'zero|z|2': done(0) },
      order: ['zero', 'slow'],
    },
  ])('$name', ({ servers, probes, order }) => {
    const map = new Map(Object.entries(probes) as [string, ServerProbe][]);
    expect(orderServers(servers, map).map((s) => s.name)).toEqual(order);
  });
});

describe('serverFigures', () => {
  it('counts records, sums players and counts distinct non-empty regions', () => {
    expect(
      serverFigures([
        { region: 'CN', player_count: 3 },
        { region: 'CN', player_count: 2 },
        { region: '', player_count: 1 },
        { region: 'JP' },
      ]),
    ).toEqual({ servers: 4, players: 6, regions: 2 });
  });
});

describe('groupPlayersByCountry', () => {
  it.each([
    {
      name: 'codes trimmed and upper-cased, the unknown group last whatever its size',
      players: [
        { name: 'z', country: '' },
        { name: 'y' },
        { name: 'x', country: ' cn ' },
        { name: 'b', country: 'CN' },
        { name: 'w', country: null },
      ],
      groups: [
        ['CN', '中国', ['b', 'x']],
        [null, '未知国家', ['w', 'y', 'z']],
      ],
    },
    {
      // Codes without a name label themselves, so the tie order is the same in every locale.
      name: 'bigger groups first, ties by label',
      players: [
        { name: 'a', country: 'xr' },
        { name: 'b', country: 'us' },
        { name: 'c', country: 'us' },
        { name: 'd', country: 'xq' },
      ],
      groups: [
        ['US', '美国', ['b', 'c']],
        ['XQ', 'XQ', ['d']],
        ['XR', 'XR', ['a']],
      ],
    },
    {
      name: 'a code without a name keeps the code as label',
      players: [{ name: 'a', country: 'xq' }],
      groups: [['XQ', 'XQ', ['a']]],
    },
  ])('$name', ({ players, groups }) => {
    expect(groupPlayersByCountry(players).map((g) => [g.code, g.label, g.players.map((p) => p.name)])).toEqual(groups);
  });
});
