import { render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { FakeBridge } from '../bridge/fake';
import { setTransport } from '../bridge/transport';
import { AuthProvider, kUserInfoKey } from '../community/AuthContext';
import { SidebarNav } from './SidebarNav';

/** A community API that knows one key. */
function stubMe(key: string, name: string) {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (_url: string, init: RequestInit = {}) => {
      const sent = (init.headers as Record<string, string> | undefined)?.['X-App-Key'];
      return sent === key
        ? new Response(JSON.stringify({ code: 0, data: { player_name: name } }), { status: 200 })
        : new Response(JSON.stringify({ code: 401, msg: 'bad key' }), { status: 401 });
    }),
  );
}

function showNav(fake: FakeBridge) {
  setTransport(fake);
  render(
    <AuthProvider>
      <SidebarNav active="home" onChange={() => {}} />
    </AuthProvider>,
  );
  return screen.getByTestId('login-button');
}

/** A stored user whose key the protected store has not handed over yet. */
async function navWithStoredUser() {
  stubMe('stored', 'Alice');
  localStorage.setItem(kUserInfoKey, JSON.stringify({ player_name: 'Alice' }));
  const fake = new FakeBridge().answer('get_app_key', { pending: true });
  const button = showNav(fake);
  await waitFor(() => expect(fake.pendingCount('get_app_key')).toBe(1));
  return { fake, button };
}

describe('SidebarNav login state at start', () => {
  it('never shows a stored login as logged out while the key is read from the protected store', async () => {
    const { fake, button } = await navWithStoredUser();
    expect(button.textContent).not.toContain('登录');
    expect(button.getAttribute('title')).toBeNull();
    expect((button as HTMLButtonElement).disabled).toBe(true);

    fake.resolvePending('get_app_key', 'stored');
    await waitFor(() => expect(button.getAttribute('title')).toBe('已登录：Alice'));
    expect((button as HTMLButtonElement).disabled).toBe(false);
    // The start-up check still runs with the stored key.
    await waitFor(() => expect(fetch).toHaveBeenCalledTimes(1));
  });

  it('shows a stored user without a stored key as logged out once the store has answered', async () => {
    const { fake, button } = await navWithStoredUser();
    fake.resolvePending('get_app_key', null);
    await waitFor(() => expect(button.getAttribute('title')).toBe('使用 AppKey 登录'));
    expect(button.textContent).toContain('登录');
    expect(fetch).not.toHaveBeenCalled();
  });

  it('shows logged out at once when no user is stored', () => {
    stubMe('stored', 'Alice');
    const button = showNav(new FakeBridge().answer('get_app_key', { pending: true }));
    expect(button.getAttribute('title')).toBe('使用 AppKey 登录');
  });
});
