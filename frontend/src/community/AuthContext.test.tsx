import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { FakeBridge } from '../bridge/fake';
import { setTransport } from '../bridge/transport';
import { AuthProvider, kLegacyAppKeyKey, kLoginFailed, kUserInfoKey, useAuth } from './AuthContext';
import { apiBaseUrl } from './client';

const wrapper = ({ children }: { children: ReactNode }) => <AuthProvider>{children}</AuthProvider>;

type MeAnswer = { status: number; body?: unknown } | 'unreachable' | 'hold';

/** A community API that answers /user/me per key, and records the keys it saw. */
function stubMe(answers: Record<string, MeAnswer>) {
  const seen: (string | undefined)[] = [];
  const held: (() => void)[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      expect(url).toBe(`${apiBaseUrl}/v1/qv/user/me`);
      const key = (init.headers as Record<string, string> | undefined)?.['X-App-Key'];
      seen.push(key);
      const answer = answers[key ?? ''] ?? { status: 401, body: { code: 401, msg: 'bad key' } };
      if (answer === 'unreachable') throw new TypeError('Failed to fetch');
      if (answer === 'hold') {
        await new Promise<void>((resolve) => held.push(resolve));
        return new Response(JSON.stringify({ code: 0, data: { player_name: 'late' } }), { status: 200 });
      }
      return new Response(JSON.stringify(answer.body ?? null), { status: answer.status });
    }),
  );
  return { seen, held };
}

const me = (name: string) => ({ status: 200, body: { code: '0000', msg: '', data: { player_id: 7, player_name: name } } });

async function mounted(fake: FakeBridge) {
  setTransport(fake);
  const hook = renderHook(() => useAuth(), { wrapper });
  await act(async () => {});
  return hook;
}

describe('AuthProvider', () => {
  it('logs in: the key goes to the protected store, the user to local storage, nothing secret to local storage', async () => {
    const { seen } = stubMe({ 'key-1': me('Alice') });
    const fake = new FakeBridge();
    const { result } = await mounted(fake);
    let ok = false;
    await act(async () => {
      ok = await result.current.login('key-1');
    });
    expect(ok).toBe(true);
    expect(seen).toEqual(['key-1']);
    expect(result.current.appKey).toBe('key-1');
    expect(result.current.user).toEqual({ player_id: 7, player_name: 'Alice' });
    expect(fake.appKey).toBe('key-1');
    expect(JSON.parse(localStorage.getItem(kUserInfoKey) ?? 'null')).toEqual({ player_id: 7, player_name: 'Alice' });
    for (let i = 0; i < localStorage.length; i++) {
      expect(localStorage.getItem(localStorage.key(i) ?? '')).not.toContain('key-1');
    }
  });

  it('keeps an earlier login when a later key is refused, and shows the error', async () => {
    stubMe({ good: me('Alice') });
    const fake = new FakeBridge();
    const { result } = await mounted(fake);
    await act(async () => {
      await result.current.login('good');
    });
    let ok = true;
    await act(async () => {
      ok = await result.current.login('bad');
    });
    expect(ok).toBe(false);
    expect(result.current.error).toBe(kLoginFailed);
    expect(result.current.appKey).toBe('good');
    expect(result.current.user?.player_name).toBe('Alice');
    expect(fake.appKey).toBe('good');
    expect(result.current.loading).toBe(false);
  });

  it('treats a refused envelope code on status 200 as a failed login', async () => {
    stubMe({ k: { status: 200, body: { code: 'E401', msg: 'AppKey 已失效' } } });
    const { result } = await mounted(new FakeBridge());
    await act(async () => {
      await result.current.login('k');
    });
    expect(result.current.appKey).toBeNull();
    expect(result.current.error).toBe(kLoginFailed);
  });

  it('re-checks a stored key at start and refreshes the stored user', async () => {
    const { seen } = stubMe({ stored: me('Bob') });
    localStorage.setItem(kUserInfoKey, JSON.stringify({ player_name: 'Old' }));
    const fake = new FakeBridge({ appKey: 'stored' });
    const { result } = await mounted(fake);
    await waitFor(() => expect(result.current.user?.player_name).toBe('Bob'));
    expect(result.current.appKey).toBe('stored');
    expect(seen).toEqual(['stored']);
    expect(JSON.parse(localStorage.getItem(kUserInfoKey) ?? '{}').player_name).toBe('Bob');
  });

  it('ends logged out, with both entries removed, when the service is unreachable at start', async () => {
    stubMe({ stored: 'unreachable' });
    localStorage.setItem(kUserInfoKey, JSON.stringify({ player_name: 'Old' }));
    const fake = new FakeBridge({ appKey: 'stored' });
    const { result } = await mounted(fake);
    await waitFor(() => expect(fake.callsOf('delete_app_key')).toHaveLength(1));
    expect(result.current.appKey).toBeNull();
    expect(result.current.user).toBeNull();
    expect(fake.appKey).toBeNull();
    expect(localStorage.getItem(kUserInfoKey)).toBeNull();
  });

  it('shows a stored user without a stored key as logged out and asks nothing', async () => {
    const { seen } = stubMe({});
    localStorage.setItem(kUserInfoKey, JSON.stringify({ player_name: 'Old' }));
    const { result } = await mounted(new FakeBridge());
    expect(result.current.appKey).toBeNull();
    expect(seen).toEqual([]);
  });

  it('treats stored user information that is not JSON as absent', async () => {
    stubMe({});
    localStorage.setItem(kUserInfoKey, '{nope');
    const { result } = await mounted(new FakeBridge());
    expect(result.current.user).toBeNull();
  });

  it('moves a key left in local storage into the protected store', async () => {
    const { seen } = stubMe({ legacy: me('Carol') });
    localStorage.setItem(kLegacyAppKeyKey, 'legacy');
    const fake = new FakeBridge();
    const { result } = await mounted(fake);
    await waitFor(() => expect(result.current.user?.player_name).toBe('Carol'));
    expect(fake.callsOf('set_app_key').map((c) => c.args)).toEqual([{ key: 'legacy' }]);
    expect(localStorage.getItem(kLegacyAppKeyKey)).toBeNull();
    expect(seen).toEqual(['legacy']);
  });

  it('leaves a legacy key in place when the protected store refuses it', async () => {
    stubMe({ legacy: me('Carol') });
    localStorage.setItem(kLegacyAppKeyKey, 'legacy');
    const fake = new FakeBridge().answer('set_app_key', { error: { kind: 'io', message: 'IO 错误: locked' } });
    const { result } = await mounted(fake);
    await waitFor(() => expect(result.current.user?.player_name).toBe('Carol'));
    expect(localStorage.getItem(kLegacyAppKeyKey)).toBe('legacy');
  });

  it('drops the start-up answer when a logout came first', async () => {
    const { held } = stubMe({ stored: 'hold' });
    const fake = new FakeBridge({ appKey: 'stored' });
    const { result } = await mounted(fake);
    await waitFor(() => expect(held).toHaveLength(1));
    act(() => result.current.logout());
    await act(async () => held[0]?.());
    expect(result.current.appKey).toBeNull();
    expect(result.current.user).toBeNull();
    expect(localStorage.getItem(kUserInfoKey)).toBeNull();
  });

  it('logout removes the key and the user but keeps the last error', async () => {
    stubMe({ good: me('Alice') });
    const fake = new FakeBridge();
    const { result } = await mounted(fake);
    await act(async () => {
      await result.current.login('nope');
      await result.current.login('good');
    });
    await act(async () => {
      await result.current.login('nope');
    });
    act(() => result.current.logout());
    await act(async () => {});
    expect(result.current.appKey).toBeNull();
    expect(result.current.user).toBeNull();
    expect(result.current.error).toBe(kLoginFailed);
    expect(fake.appKey).toBeNull();
    expect(localStorage.getItem(kUserInfoKey)).toBeNull();
  });

  it('fails at once outside the provider', () => {
    expect(() => renderHook(() => useAuth())).toThrow('useAuth must be inside AuthProvider');
  });
});
