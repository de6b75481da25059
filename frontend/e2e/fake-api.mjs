// A stand-in for the community web API, for the page's end-to-end tests. It
// listens on loopback only, answers the endpoints the page uses from small
// fixtures, logs every request, allows the page's origin by CORS, and can be
// told per route to answer with another status, envelope code or delay.
//
// Control routes (not part of the API):
//   POST /__control/reset                      fixtures, overrides and log back to the start
//   POST /__control/override {method, path, status?, code?, msg?, body?, delayMs?, times?}
//   POST /__control/users {"<app key>": {player_id, player_name}}
//   POST /__control/fixtures {servers?, teams?, configs?}  replaces those fixtures
//   POST /__control/release {count?}           sends the bodies of held answers, oldest first
//   GET  /__control/held                       how many answers are held
// An override with `hold: true` sends its status and headers at once and holds
// the body until released, as a stalled service does.
//   GET  /__control/log                        [{method, path, query, appKey, body}]
//
// Run alone with `node e2e/fake-api.mjs [port]`; tests import startFakeApi().

import http from 'node:http';
import { pathToFileURL } from 'node:url';

const kApiPrefix = '/api';

const kConfigContent = 'mouse_sensitivity "2.5"\ngamepad_look_speed "3"\nfov_scale "1.1"';

function fixtures() {
  return {
    users: {
      'key-alice': { player_id: 1001, player_name: 'Alice' },
      'key-bob': { player_id: 1002, player_name: 'bob' },
    },
    servers: [
      {
        name: 'QHV 上海 #1',
        short_name: 'sh1',
        map: 'mp_lobby',
        playlist: 'fs_dm',
        region: 'CN',
        country: 'cn',
        ip: '127.0.0.1',
        port: 37015,
        player_count: 3,
        max_players: 20,
        ping: 30,
        players: [
          { name: 'carol', country: '' },
          { name: 'bob', country: ' jp ' },
          { name: 'Alice', country: 'cn' },
        ],
      },
      { name: 'QHV 东京', region: 'JP', country: 'JP', ip: '127.0.0.1', port: 37016, player_count: 0, max_players: null, ping: 0 },
    ],
    teams: [
      {
        id: 11,
        status: 'open',
        created_at: '2026-12-16T03:04:05Z',
        creator: { player_id: 1002 },
        members: [{ player_id: 1002, player_name: 'bob', role: 'creator', kd: 1.5 }],
        slots_remaining: 2,
      },
    ],
    configs: [
      {
        id: 5,
        name: '低灵敏度',
        creator_name: 'bob',
        source_game: 'vorn',
        has_mouse: true,
        has_controller: true,
        has_fov: true,
        remark: '第一行\n第二行',
        content: kConfigContent,
        updated_at: 1741327509000,
      },
      {
        id: 6,
        name: '手柄专用',
        creator_name: 'Alice',
        source_game: 'qv',
        has_mouse: false,
        has_controller: true,
        has_fov: false,
        remark: null,
        content: 'gamepad_look_speed "5"',
        updated_at: '2026-12-01T08:00:00Z',
      },
    ],
    mine: new Map(),
  };
}

const ok = (data, extra = {}) => ({ code: '0000', msg: '', data, ...extra });

function leaderRows(path, range) {
  const weapons = path.endsWith('/weapon');
  return Array.from({ length: 5 }, (_, i) => ({
    name: `${range}-player-${i + 1}`,
    input_device: i % 2 === 0 ? 'mouse_keyboard' : 'controller',
    kills: 100 - i * 10,
    deaths: 10 + i,
    kd: (100 - i * 10) / (10 + i),
    nucleus_id: 5000 + i,
    ...(weapons ? { weapon: i === 0 ? 'PLAYER' : 'ember carbine' } : {}),
  }));
}

function listConfigs(configs, query) {
  const q = (query.get('q') ?? '').toLowerCase();
  const device = query.get('input_device');
  const page = Number(query.get('page_no') ?? 1);
  const size = Number(query.get('page_size') ?? 20);
  const matches = configs.filter(
    (c) =>
      (q === '' || String(c.name).toLowerCase().includes(q) || String(c.creator_name).toLowerCase().includes(q)) &&
      (device === null || (device === 'mouse_keyboard' ? c.has_mouse : c.has_controller)),
  );
  // List rows carry no content, remark or time; the detail request has them.
  const listFields = ['id', 'name', 'creator_name', 'source_game', 'has_mouse', 'has_controller', 'has_fov'];
  const rows = matches
    .slice((page - 1) * size, page * size)
    .map((c) => Object.fromEntries(listFields.filter((f) => f in c).map((f) => [f, c[f]])));
  return ok(rows, { total: matches.length });
}

export function createFakeApi() {
  let state = fixtures();
  let overrides = [];
  let log = [];
  let held = [];

  function route(method, path, query, appKey, body) {
    const user = appKey ? state.users[appKey] : undefined;
    const needUser = () => (user ? null : { status: 401, body: { code: 401, msg: 'AppKey 无效' } });
    let m;
    if (method === 'GET' && path === '/v1/qv/user/me') return needUser() ?? { status: 200, body: ok(user) };
    if (method === 'GET' && path === '/v1/qv/server') return { status: 200, body: ok(state.servers) };
    if (method === 'GET' && (path === '/v1/qv/leaderboard/kd' || path === '/v1/qv/leaderboard/weapon')) {
      return { status: 200, body: ok(leaderRows(path, query.get('range'))) };
    }
    if (method === 'GET' && (m = path.match(/^\/v1\/qv\/players\/([^/]+)\/(vs_all|weapons)$/))) {
      const name = decodeURIComponent(m[1]);
      const range = query.get('range');
      if (m[2] === 'vs_all') {
        const rows = [
          { opponent_id: 1, opponent_name: `${range}-rival`, input_device: 'controller', kills: 4, deaths: 9, kd: 4 / 9 },
          { opponent_id: 2, opponent_name: `${name}-friend`, kills: 2, deaths: 1, kd: 2 },
        ];
        const summary = { total_kills: 6, total_deaths: 10, kd: 0.6, nemesis: { opponent_name: `${range}-rival`, input_device: 'controller', deaths: 9 } };
        return { status: 200, body: ok(rows, { summary }) };
      }
      return {
        status: 200,
        body: ok([
          { weapon: 'ember carbine', input_device: 'mouse_keyboard', kills: 5, deaths: 2, kd: 2.5 },
          { weapon: 'ember carbine', input_device: 'controller', kills: 1, deaths: 1, kd: 1 },
        ]),
      };
    }
    if (method === 'GET' && path === '/v1/qv/teams') return { status: 200, body: ok(state.teams, { total: state.teams.length }) };
    if (method === 'POST' && path === '/v1/qv/teams/app/create') {
      const denied = needUser();
      if (denied) return denied;
      const slots = Number(query.get('slots_needed'));
      const team = {
        id: 100 + state.teams.length,
        status: 'open',
        created_at: new Date().toISOString(),
        creator: { player_id: user.player_id },
        members: [{ player_id: user.player_id, player_name: user.player_name, role: 'creator', kd: 1 }],
        slots_remaining: slots,
      };
      state.teams.push(team);
      return { status: 200, body: ok(team) };
    }
    if (method === 'POST' && (m = path.match(/^\/v1\/qv\/teams\/app\/([^/]+)\/(join|cancel|leave)$/))) {
      const denied = needUser();
      if (denied) return denied;
      const team = state.teams.find((t) => String(t.id) === decodeURIComponent(m[1]));
      if (!team) return { status: 200, body: { code: 'E404', msg: '队伍不存在' } };
      if (m[2] === 'join') {
        if (team.slots_remaining <= 0) return { status: 200, body: { code: 'E409', msg: '队伍已满' } };
        team.members.push({ player_id: user.player_id, player_name: user.player_name, role: 'member', kd: 1 });
        team.slots_remaining -= 1;
        if (team.slots_remaining === 0) team.status = 'full';
      } else if (m[2] === 'cancel') {
        team.status = 'cancelled';
      } else {
        team.members = team.members.filter((x) => x.player_id !== user.player_id);
        team.slots_remaining += 1;
      }
      return { status: 200, body: ok(null) };
    }
    if (path === '/v1/qv/launcher/game-configs/mine') {
      const denied = needUser();
      if (denied) return denied;
      const own = state.mine.get(appKey);
      if (method === 'GET') return own ? { status: 200, body: ok(own) } : { status: 200, body: { code: 'E404', msg: '尚未上传配置' } };
      if (method === 'PUT') {
        const saved = { id: 900, creator_name: user.player_name, updated_at: Date.now(), ...JSON.parse(body || '{}') };
        state.mine.set(appKey, saved);
        return { status: 200, body: ok(saved) };
      }
      if (method === 'DELETE') {
        state.mine.delete(appKey);
        return { status: 204, body: undefined };
      }
    }
    if (method === 'GET' && path === '/v1/qv/launcher/game-configs') return { status: 200, body: listConfigs(state.configs, query) };
    if (method === 'GET' && (m = path.match(/^\/v1\/qv\/launcher\/game-configs\/([^/]+)$/))) {
      const config = state.configs.find((c) => String(c.id) === decodeURIComponent(m[1]));
      return config ? { status: 200, body: ok(config) } : { status: 404, body: { code: 404, msg: '配置不存在' } };
    }
    return { status: 404, body: { code: 404, msg: 'no such route' } };
  }

function takeOverride(method, path) {
    const index = overrides.findIndex((o) => o.method === method && o.path === path);
    if (index < 0) return null;
    const o = overrides[index];
    if (o.times !== undefined && --o.times <= 0) overrides.splice(index, 1);
    return o;
  }

  const corsHeaders = {
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Allow-Headers': 'X-App-Key, Content-Type',
    'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
  };

  function send(res, status, body, extraHeaders = {}) {
    const headers = { ...corsHeaders, ...extraHeaders };
    if (body === undefined) {
      res.writeHead(status, headers);
      res.end();
      return;
    }
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    res.writeHead(status, { ...headers, 'Content-Type': 'application/json; charset=utf-8' });
    res.end(text);
  }

  async function readBody(req) {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    return Buffer.concat(chunks).toString('utf8');
  }

  async function handle(req, res) {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const method = req.method ?? 'GET';
    const body = await readBody(req);

    if (url.pathname.startsWith('/__control/')) {
      const what = url.pathname.slice('/__control/'.length);
      if (what === 'reset') {
        for (const release of held.splice(0)) release();
        state = fixtures();
        overrides = [];
        log = [];
        return send(res, 200, { ok: true });
      }
      if (what === 'override') {
        overrides.push(JSON.parse(body));
        return send(res, 200, { ok: true });
      }
      if (what === 'users') {
        Object.assign(state.users, JSON.parse(body));
        return send(res, 200, { ok: true });
      }
      if (what === 'fixtures') {
        const given = JSON.parse(body);
        for (const name of ['servers', 'teams', 'configs']) if (given[name] !== undefined) state[name] = given[name];
        return send(res, 200, { ok: true });
      }
      if (what === 'release') {
        const { count } = JSON.parse(body || '{}');
        const released = held.splice(0, count ?? held.length);
        for (const release of released) release();
        return send(res, 200, { released: released.length });
      }
      if (what === 'held') return send(res, 200, { held: held.length });
      if (what === 'log') return send(res, 200, log);
      return send(res, 404, { error: 'unknown control' });
    }

    if (method === 'OPTIONS') return send(res, 204, undefined, { 'Access-Control-Max-Age': '0' });

    if (!url.pathname.startsWith(`${kApiPrefix}/`)) return send(res, 404, { code: 404, msg: 'no such route' });
    const path = url.pathname.slice(kApiPrefix.length);
    const appKey = req.headers['x-app-key'];
    log.push({ method, path, query: url.search, appKey: typeof appKey === 'string' ? appKey : null, body: body || null });

    const override = takeOverride(method, path);
    if (override?.delayMs) await new Promise((r) => setTimeout(r, Math.min(override.delayMs, 10_000)));
    let answer = route(method, path, url.searchParams, typeof appKey === 'string' ? appKey : null, body);
    if (override) {
      if (override.body !== undefined) answer = { status: answer.status, body: override.body };
      if (override.code !== undefined) answer = { status: answer.status, body: { code: override.code, msg: override.msg ?? '', data: null } };
      if (override.status !== undefined) answer = { ...answer, status: override.status };
    }
    if (override?.hold) return sendHeld(res, answer.status, answer.body);
    return send(res, answer.status, answer.body);
  }

  async function sendHeld(res, status, body) {
    res.writeHead(status, { ...corsHeaders, 'Content-Type': 'application/json; charset=utf-8' });
    res.flushHeaders();
    await new Promise((resolve) => held.push(resolve));
    res.end(body === undefined ? '' : JSON.stringify(body));
  }

  const server = http.createServer((req, res) => {
    handle(req, res).catch((err) => send(res, 500, { code: 500, msg: String(err) }));
  });
  return server;
}

/** Starts the fake API on loopback; port 0 picks a free one. */
export async function startFakeApi(port = 0) {
  const server = createFakeApi();
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  const address = server.address();
  return {
    origin: `http://127.0.0.1:${address.port}`,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const api = await startFakeApi(Number(process.argv[2] ?? 0));
  console.log(`fake community API on ${api.origin}${kApiPrefix}`);
}
