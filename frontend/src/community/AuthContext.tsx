import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import type { ReactNode } from 'react';

import { deleteAppKey, getAppKey, setAppKey } from '../bridge';
import { fetchMe } from './endpoints';
import type { UserInfo } from './endpoints';
import { useMounted } from '../lib/useMounted';

export interface AuthContextValue {
  appKey: string | null;
  user: UserInfo | null;
  loading: boolean;
  /**
   * True at start while a stored user waits for its key from the protected
   * store: the login state is not known yet, so nothing draws it.
   */
  restoring: boolean;
  error: string | null;
  login: (appKey: string) => Promise<boolean>;
  logout: () => void;
}

/** Non-secret user information, kept in the page's local storage. */
export const kUserInfoKey = 'qv_user_info';
/** Where older pages kept the AppKey in plain storage; moved out at start. */
export const kLegacyAppKeyKey = 'qv_app_key';
export const kLoginFailed = 'AppKey 无效或网络错误';

const AuthContext = createContext<AuthContextValue | null>(null);

function readStoredUser(): UserInfo | null {
  try {
    const text = localStorage.getItem(kUserInfoKey);
    if (text === null) return null;
    const parsed = JSON.parse(text) as unknown;
    return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as UserInfo) : null;
  } catch {
    return null;
  }
}

function storeUser(user: UserInfo): void {
  try {
    localStorage.setItem(kUserInfoKey, JSON.stringify(user));
  } catch {
    console.warn('could not store the user information');
  }
}

function forgetUser(): void {
  try {
    localStorage.removeItem(kUserInfoKey);
    localStorage.removeItem(kLegacyAppKeyKey);
  } catch {
    // Storage that cannot be written holds nothing of ours either.
  }
}

/**
 * The stored AppKey. A key that an older page left in local storage is moved
 * into the protected store first; when that move fails the key stays where it
 * was (nothing is lost) and is used for this session.
 */
async function readStoredKey(): Promise<string | null> {
  let legacy: string | null;
  try {
    legacy = localStorage.getItem(kLegacyAppKeyKey);
  } catch {
    legacy = null;
  }
  if (legacy !== null) {
    if (legacy.trim() === '') {
      localStorage.removeItem(kLegacyAppKeyKey);
    } else {
      try {
        await setAppKey(legacy);
        localStorage.removeItem(kLegacyAppKeyKey);
      } catch {
        console.warn('could not move the AppKey into the protected store; it stays in local storage for now');
      }
      return legacy;
    }
  }
  try {
    return await getAppKey();
  } catch {
    console.warn('could not read the AppKey from the protected store');
    return null;
  }
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const [appKey, setKey] = useState<string | null>(null);
  const [user, setUser] = useState<UserInfo | null>(() => readStoredUser());
  // Without a stored user the page is logged out whatever key is stored.
  const [restoring, setRestoring] = useState(user !== null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Bumped by every login and logout, so the start-up check can tell that it
  // has been overtaken and must not touch the state.
  const epoch = useRef(0);
  const mounted = useMounted();

  useEffect(() => {
    let gone = false;
    const started = epoch.current;
    const current = () => !gone && epoch.current === started;
    void (async () => {
      const stored = await readStoredKey();
      if (gone) return;
      setRestoring(false);
      if (!current()) return;
      setKey(stored);
      if (stored === null) return;
      try {
        const me = await fetchMe(stored);
        if (!current()) return;
        setUser(me);
        storeUser(me);
      } catch {
        if (!current()) return;
        setKey(null);
        setUser(null);
        forgetUser();
        deleteAppKey().catch(() => console.warn('could not remove the AppKey from the protected store'));
      }
    })();
    return () => {
      gone = true;
    };
  }, []);

  const login = useCallback(async (key: string): Promise<boolean> => {
    epoch.current += 1;
    const mine = epoch.current;
    setRestoring(false);
    setLoading(true);
    setError(null);
    try {
      const me = await fetchMe(key);
      // A logout or another login made meanwhile wins over this answer.
      if (!mounted() || epoch.current !== mine) return false;
      setKey(key);
      setUser(me);
      storeUser(me);
      try {
        await setAppKey(key);
      } catch {
        console.warn('could not store the AppKey in the protected store; the login lasts for this session only');
      }
      return true;
    } catch {
      if (mounted() && epoch.current === mine) setError(kLoginFailed);
      return false;
    } finally {
      if (mounted() && epoch.current === mine) setLoading(false);
    }
  }, []);

  const logout = useCallback((): void => {
    epoch.current += 1;
    setRestoring(false);
    setKey(null);
    setUser(null);
    setLoading(false);
    forgetUser();
    deleteAppKey().catch(() => console.warn('could not remove the AppKey from the protected store'));
  }, []);

  const value = useMemo(
    () => ({ appKey, user, loading, restoring, error, login, logout }),
    [appKey, user, loading, restoring, error, login, logout],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (value === null) throw new Error('useAuth must be inside AuthProvider');
  return value;
}
