import { describe, expect, it, vi } from 'vitest';

import {
  apiBaseUrl,
  apiGetData,
  apiGetEnvelope,
  apiPost,
  apiRequest,
  buildQuery,
  envelopeFailure,
  kRequestTimeoutMs,
} from './client';
import * as api from './endpoints';

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

/** Answers every request with one status and body text and records what was sent. */
function stubFetch(status: number, body: string): Sent[] {
  const sent: Sent[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      sent.push({
        url,
        method: init.method ?? 'GET',
        headers: (init.headers ?? {}) as Record<string, string>,
        body: init.body,
      });
      return new Response(status === 204 ? null : body, { status });
    }),
  );
  return sent;
}

const json = (v: unknown) => JSON.stringify(v);

describe('envelopeFailure', () => {
  it.each([
    [{ code: '0000', msg: '', data: [] }, null],
    [{ code: 0, data: null }, null],
    [{ data: 1 }, null],
    [null, null],
    [[1, 2], null],
    [{ code: '0', msg: '' }, '业务错误 0'],
    [{ code: 1001, msg: '' }, '业务错误 1001'],
    [{ code: 1001 }, '业务错误 1001'],
    [{ code: 'E1', msg: '队伍已满' }, '队伍已满'],
  ])('%j gives %j', (body, expected) => {
    expect(envelopeFailure(body)).toBe(expected);
  });
});

describe('apiGetData and apiGetEnvelope', () => {
  it.each([
    ['a list in data', 200, json({ code: '0000', msg: '', data: [1, 2] }), [1, 2]],
    ['code 0 with data null', 200, json({ code: 0, data: null }), null],
    ['no code and no data: the whole body', 200, json({ name: 'x' }), { name: 'x' }],
    ['a body of JSON null', 200, 'null', null],
  ])('%s', async (_name, status, body, expected) => {
    stubFetch(status, body);
    await expect(apiGetData('/v1/qv/x')).resolves.toEqual(expected);
  });

  it.each([
    ['a rejected text code without msg', 200, json({ code: '0', msg: '' }), '业务错误 0'],
    ['a rejected code with msg', 200, json({ code: 7, msg: '未找到玩家' }), '未找到玩家'],
    ['a 404 fails before the body is read', 404, json({ code: 1, msg: 'not here' }), 'HTTP 404'],
    ['a 500 without a body', 500, '', 'HTTP 500'],
  ])('fails for %s', async (_name, status, body, message) => {
    stubFetch(status, body);
    await expect(apiGetData('/v1/qv/x')).rejects.toThrow(message);
    await expect(apiGetEnvelope('/v1/qv/x')).rejects.toThrow(message);
  });

  it('fails with the parser message for a body that is not JSON', async () => {
    stubFetch(200, '<html>');
    await expect(apiGetData('/v1/qv/x')).rejects.toThrow(/JSON/);
  });

  it('gives the whole envelope with its fields beside data', async () => {
    const body = { code: '0000', msg: '', data: [1], total: 31, summary: { k: 2 } };
    stubFetch(200, json(body));
    await expect(apiGetEnvelope('/v1/qv/x')).resolves.toEqual(body);
  });

  it('rejects with the request error text when the service is unreachable', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => {
        throw new TypeError('Failed to fetch');
      }),
    );
    await expect(apiGetData('/v1/qv/x')).rejects.toThrow('Failed to fetch');
  });

  it('gives up on a service that never answers, or never ends its body, after the time limit', async () => {
    vi.useFakeTimers();
    try {
      const abortError = () => new DOMException('The operation was aborted.', 'AbortError');
      // Like the browser's fetch: the signal rejects the pending answer, or breaks the body.
      const silent = (_url: string, init: RequestInit = {}) =>
        new Promise<Response>((_resolve, reject) => {
          init.signal?.addEventListener('abort', () => reject(abortError()));
        });
      const endless = async (_url: string, init: RequestInit = {}) => {
        const body = new ReadableStream<Uint8Array>({
          start(controller) {
            controller.enqueue(new TextEncoder().encode('{"code":"0000","data":['));
            init.signal?.addEventListener('abort', () => controller.error(abortError()));
          },
        });
        return new Response(body, { status: 200 });
      };
      for (const fake of [silent, endless]) {
        vi.stubGlobal('fetch', vi.fn(fake));
        const calls = [apiGetData('/v1/qv/x'), apiPost('/v1/qv/y'), apiRequest('/v1/qv/z', { method: 'DELETE' })];
        const outcomes = calls.map((call) => call.then(() => 'answered', (err: unknown) => String(err)));
        await vi.advanceTimersByTimeAsync(kRequestTimeoutMs - 1);
        let settled = false;
        void Promise.race(outcomes).then(() => (settled = true));
        await vi.advanceTimersByTimeAsync(0);
        expect(settled).toBe(false);
        await vi.advanceTimersByTimeAsync(1);
        expect(await Promise.all(outcomes)).toEqual(Array(3).fill('Error: 请求超时（15 秒）'));
      }
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('apiPost', () => {
  it('treats a 200 answer with a rejected code as a failure', async () => {
    stubFetch(200, json({ code: 'E2', msg: '你已在其他队伍中' }));
    await expect(apiPost('/v1/qv/teams/app/1/join')).rejects.toThrow('你已在其他队伍中');
  });

  it.each([
    ['data when present', json({ code: 0, data: { id: 5 } }), { id: 5 }],
    ['the whole body when data is null', json({ code: '0000', msg: 'ok', data: null }), { code: '0000', msg: 'ok', data: null }],
  ])('returns %s', async (_name, body, expected) => {
    stubFetch(200, body);
    await expect(apiPost('/v1/qv/teams/app/create')).resolves.toEqual(expected);
  });

  it('sends a POST without a body and fails on a non-2xx status', async () => {
    const sent = stubFetch(403, json({ msg: 'no' }));
    await expect(apiPost('/v1/qv/teams/app/1/leave', { 'X-App-Key': 'k' })).rejects.toThrow('HTTP 403');
    expect(sent[0]).toMatchObject({ method: 'POST', headers: { 'X-App-Key': 'k' }, body: undefined });
  });
});

describe('apiRequest', () => {
  it.each([
    ['a 204 with an empty body is null', 204, '', null],
    ['a 200 with a non-JSON body is null', 200, 'ok', null],
    ['data of an accepted envelope', 200, json({ code: 0, data: { id: 1 } }), { id: 1 }],
  ])('%s', async (_name, status, body, expected) => {
    stubFetch(status, body);
    await expect(apiRequest('/v1/qv/x', { method: 'DELETE' })).resolves.toEqual(expected);
  });

  it.each([
    ['a 404 uses the body msg', 404, json({ msg: '你还没有上传配置' }), '你还没有上传配置'],
    ['a 500 without msg', 500, '', 'HTTP 500'],
    ['a rejected code on a 200 without msg', 200, json({ code: 9 }), 'HTTP 200'],
  ])('fails for %s', async (_name, status, body, message) => {
    stubFetch(status, body);
    await expect(apiRequest('/v1/qv/x')).rejects.toThrow(message);
  });
});

describe('buildQuery', () => {
  it.each([
    [{ range: 'week', q: undefined, page_size: 50 }, '?range=week&page_size=50'],
    [{}, ''],
    [{ q: undefined }, ''],
    [{ q: null }, '?q=null'],
    [{ q: '狙 击&x=1' }, '?q=%E7%8B%99+%E5%87%BB%26x%3D1'],
    [{ b: 2, a: 1 }, '?b=2&a=1'],
  ])('%j gives %j', (values, expected) => {
    expect(buildQuery(values)).toBe(expected);
  });
});

describe('endpoints', () => {
  it('puts a player name into one percent-encoded path segment', async () => {
    const sent = stubFetch(200, json({ code: 0, data: [], summary: null }));
    await api.fetchPlayerVsAll('a b/c?d', { page_size: 50, sort: 'kills', range: 'week' });
    await api.fetchPlayerWeapons('a b/c?d', { range: undefined });
    expect(sent.map((s) => s.url)).toEqual([
      `${apiBaseUrl}/v1/qv/players/a%20b%2Fc%3Fd/vs_all?page_size=50&sort=kills&range=week`,
      `${apiBaseUrl}/v1/qv/players/a%20b%2Fc%3Fd/weapons`,
    ]);
  });

  it('encodes team and config ids so a server-supplied id cannot move an authenticated request', async () => {
    const sent = stubFetch(200, json({ code: 0, data: null }));
    await api.joinTeam('key-1', '../../user/me?x=');
    await api.fetchGameConfig('7/../../mine');
    expect(sent.map((s) => s.url)).toEqual([
      `${apiBaseUrl}/v1/qv/teams/app/..%2F..%2Fuser%2Fme%3Fx%3D/join`,
      `${apiBaseUrl}/v1/qv/launcher/game-configs/7%2F..%2F..%2Fmine`,
    ]);
    await expect(api.cancelTeam('key-1', '..')).rejects.toThrow('无效的路径参数');
    expect(sent).toHaveLength(2);
  });

  it('sends the AppKey only where the user acts', async () => {
    const sent = stubFetch(200, json({ code: 0, data: {} }));
    await api.fetchMe('key-1');
    await api.createTeam('key-1', 2);
    await api.fetchServers();
    await api.fetchTeams({ page_size: 50 });
    expect(sent.map((s) => [s.method, s.url.slice(apiBaseUrl.length), s.headers])).toEqual([
      ['GET', '/v1/qv/user/me', { 'X-App-Key': 'key-1' }],
      ['POST', '/v1/qv/teams/app/create?slots_needed=2', { 'X-App-Key': 'key-1' }],
      ['GET', '/v1/qv/server', {}],
      ['GET', '/v1/qv/teams?page_size=50', {}],
    ]);
  });

  it('uploads the own config as JSON with PUT and deletes it with DELETE', async () => {
    const sent = stubFetch(200, json({ code: 0, data: { id: 3 } }));
    const config = { name: 'n', remark: 'r', source_game: 'vorn', content: 'a "1"' };
    await expect(api.saveMyGameConfig('key-1', config)).resolves.toEqual({ id: 3 });
    expect(sent[0]).toMatchObject({
      method: 'PUT',
      headers: { 'Content-Type': 'application/json', 'X-App-Key': 'key-1' },
    });
    expect(JSON.parse(String(sent[0]?.body))).toEqual(config);
    stubFetch(204, '');
    await expect(api.deleteMyGameConfig('key-1')).resolves.toBeNull();
  });
});
