import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import type { ReactNode } from 'react';

import { errorMessage, loadSettings, saveSettings, useEventSubscription } from '../bridge';
import type { InstallProgress, LauncherSettings } from '../bridge';

export interface SettingsContextValue {
  settings: LauncherSettings | null;
  loading: boolean;
  error: string | null;
  reload: () => Promise<void>;
  update: (partial: Partial<LauncherSettings>) => Promise<void>;
}

const SettingsContext = createContext<SettingsContextValue | null>(null);

const kFinalPhases = new Set(['complete', 'failed', 'cancelled']);

/** Whether a progress event says its job has ended. */
export function isFinalProgress(progress: InstallProgress): boolean {
  return kFinalPhases.has(progress.phase.phase);
}

/** One level deep: a key of `partial` replaces that key's whole value. */
export function mergeSettings(base: LauncherSettings, partial: Partial<LauncherSettings>): LauncherSettings {
  return { ...base, ...partial } as LauncherSettings;
}

/**
 * Holds the page's copy of the launcher settings. Loads, reloads and saves
 * run one after another through a single queue: each save merges onto the
 * copy left by everything queued before it, and a reload never lands in the
 * middle of a save.
 */
export function SettingsProvider({ children }: { children: ReactNode }) {
  const [settings, setSettings] = useState<LauncherSettings | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // The copy that merges start from; it runs ahead of the rendered state.
  const current = useRef<LauncherSettings | null>(null);
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  const alive = useRef(true);

  const enqueue = useCallback(<T,>(step: () => Promise<T>): Promise<T> => {
    const run = queue.current.then(step);
    queue.current = run.catch(() => undefined);
    return run;
  }, []);

  const reload = useCallback((): Promise<void> => {
    setLoading(true);
    setError(null);
    return enqueue(async () => {
      try {
        const loaded = await loadSettings();
        current.current = loaded;
        if (alive.current) setSettings(loaded);
      } catch (err) {
        if (alive.current) setError(errorMessage(err));
      } finally {
        if (alive.current) setLoading(false);
      }
    });
  }, [enqueue]);

  const update = useCallback(
    (partial: Partial<LauncherSettings>): Promise<void> => {
      if (current.current === null) return Promise.resolve();
      return enqueue(async () => {
        const base = current.current;
        if (base === null) return;
        const merged = mergeSettings(base, partial);
        await saveSettings(merged);
        current.current = merged;
        if (alive.current) setSettings(merged);
      });
    },
    [enqueue],
  );

  useEffect(() => {
    alive.current = true;
    void reload();
    return () => {
      alive.current = false;
    };
  }, [reload]);

  // A job that ends has changed the back end's settings (installed channels,
  // versions, the library root). Reload whatever view is shown, so a later
  // whole-object save does not write a stale copy back.
  useEventSubscription(
    'install://progress',
    (progress) => {
      if (isFinalProgress(progress)) void reload();
    },
    [reload],
  );

  const value = useMemo(
    () => ({ settings, loading, error, reload, update }),
    [settings, loading, error, reload, update],
  );
  return <SettingsContext.Provider value={value}>{children}</SettingsContext.Provider>;
}

export function useSettings(): SettingsContextValue {
  const value = useContext(SettingsContext);
  if (value === null) throw new Error('useSettings must be used inside SettingsProvider');
  return value;
}
