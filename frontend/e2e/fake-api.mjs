// A stand-in for the community web API, for the page's end-to-end tests. It
// listens on loopback only, answers the endpoints the page uses from small
// fixtures, logs every request, allows the page's origin by CORS, and can be
// told per route to answer with another status, envelope code or delay.
//
// Control routes (not part of the API):
//   POST /__control/reset                      fixtures, overrides and log back to the start
//   POST /__control/override {method, path, status?, code?, msg?, body?, delayMs?, times?}
//   POST /__control/users {"<app key>": {player_id, player_name}}
//   GET  /__control/log                        [{method, path, query, appKey, body}]
//
// Run alone with `node e2e/fake-api.mjs [port]`; tests import startFakeApi().

import http from 'node:http';
import { pathToFileURL } from 'node:url';

const kApiPrefix = '/api';

function fixtures() {
  return {
    users: {
      'key-alice': { player_id: 1001, player_name: 'Alice' },
      'key-bob': { player_id: 1002, player_name: 'bob' },
    },
    servers: [
      { name: 'QHV 上海 #1', region: 'CN', ip: '127.0.0.1', port: 37015, player_count: 42, ping: 30 },
      { name: 'QHV 东京', region: 'JP', ip: '127.0.0.1', port: 37016, player_count: 0, ping: 0 },
    ],
    teams: [{ id: 11, owner_id: 1002, owner_name: 'bob', slots_needed: 2, members: [] }],
    configs: [{ id: 5, name: '低灵敏度', remark: '', source_game: 'vorn', input_device: 'mouse', content: 'a "1"' }],
    mine: new Map(),
  };
}

const ok = (data, extra = {}) => ({ code: '0000', msg: '', data, ...extra });

export function createFakeApi() {
  let state = fixtures();
  let overrides = [];
  let log = [];

  function route(method, path, query, appKey, body) {
    const user = appKey ? state.users[appKey] : undefined;
    const needUser = () => (user ? null : { status: 401, body: { code: 401, msg: 'AppKey 无效' } });
    let m;
    if (method === 'GET' && path === '/v1/qv/user/me') return needUser() ?? { status: 200, body: ok(user) };
    if (method === 'GET' && path === '/v1/qv/server') return { status: 200, body: ok(state.servers) };
    if (method === 'GET' && (path === '/v1/qv/leaderboard/kd' || path === '/v1/qv/leaderboard/weapon')) {
      return { status: 200, body: ok([{ player_name: 'Alice', kills: 120, deaths: 40 }]) };
    }
    if (method === 'GET' && (m = path.match(/^\/v1\/qv\/players\/([^/]+)\/(vs_all|weapons)$/))) {
      const name = decodeURIComponent(m[1]);
      const rows = [{ opponent: 'bob', player: name, kills: 3 }];
      return { status: 200, body: m[2] === 'vs_all' ? ok(rows, { summary: { kills: 3 } }) : ok(rows) };
    }
    if (method === 'GET' && path === '/v1/qv/teams') return { status: 200, body: ok(state.teams, { total: state.teams.length }) };
    if (method === 'POST' && path === '/v1/qv/teams/app/create') {
      const denied = needUser();
      if (denied) return denied;
      const team = { id: 100 + state.teams.length, owner_id: user.player_id, owner_name: user.player_name, slots_needed: Number(query.get('slots_needed')), members: [] };
      state.teams.push(team);
      return { status: 200, body: ok(team) };
    }
    if (method === 'POST' && (m = path.match(/^\/v1\/qv\/teams\/app\/([^/]+)\/(join|cancel|leave)$/))) {
      const denied = needUser();
      if (denied) return denied;
      const team = state.teams.find((t) => String(t.id) === decodeURIComponent(m[1]));
      if (!team) return { status: 200, body: { code: 'E404', msg: '队伍不存在' } };
      return { status: 200, body: ok(null) };
    }
    if (path === '/v1/qv/launcher/game-configs/mine') {
      const denied = needUser();
      if (denied) return denied;
      const own = state.mine.get(appKey);
      if (method === 'GET') return own ? { status: 200, body: ok(own) } : { status: 200, body: { code: 'E404', msg: '你还没有上传配置' } };
      if (method === 'PUT') {
        const saved = { id: 900, ...JSON.parse(body || '{}') };
        state.mine.set(appKey, saved);
        return { status: 200, body: ok(saved) };
      }
      if (method === 'DELETE') {
        state.mine.delete(appKey);
        return { status: 204, body: undefined };
      }
    }
    if (method === 'GET' && path === '/v1/qv/launcher/game-configs') {
      return { status: 200, body: ok(state.configs, { total: state.configs.length }) };
    }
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

  function send(res, status, body, extraHeaders = {}) {
    const headers = {
      'Access-Control-Allow-Origin': '*',
      'Access-Control-Allow-Headers': 'X-App-Key, Content-Type',
      'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
      ...extraHeaders,
    };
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
    return send(res, answer.status, answer.body);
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
