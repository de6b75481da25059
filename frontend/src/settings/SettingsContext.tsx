import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import type { ReactNode } from 'react';

import { errorMessage, loadSettings, saveSettings } from '../bridge';
import type { LauncherSettings } from '../bridge';
import { useJobStore } from '../jobs';
import { useMounted } from '../lib/useMounted';

export interface SettingsContextValue {
  settings: LauncherSettings | null;
  loading: boolean;
  error: string | null;
  reload: () => Promise<void>;
  update: (partial: Partial<LauncherSettings>) => Promise<void>;
}

const SettingsContext = createContext<SettingsContextValue | null>(null);

/** One level deep: a key of `partial` replaces that key's whole value. */
export function mergeSettings(base: LauncherSettings, partial: Partial<LauncherSettings>): LauncherSettings {
  return { ...base, ...partial } as LauncherSettings;
}

/**
 * Holds the page's copy of the launcher settings. Loads, reloads and saves
 * run one after another through a single queue: each save merges onto the
 * copy left by everything queued before it, and a reload never lands in the
 * middle of a save.
 *
 * A job that ends has written the back end's settings itself (installed
 * channels and versions, the library root). The copy counts as stale from
 * that event on: the next save loads the back end's settings before it
 * merges, so it never carries an old install record back, even when the
 * reload that the event starts failed or was queued behind that save.
 * Must sit inside a `JobsProvider`.
 */
export function SettingsProvider({ children }: { children: ReactNode }) {
  const jobs = useJobStore();
  const [settings, setSettings] = useState<LauncherSettings | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // The copy that merges start from; it runs ahead of the rendered state.
  const current = useRef<LauncherSettings | null>(null);
  // Job ends seen so far, and how many had been seen when `current` was loaded.
  const jobEnds = useRef(0);
  const jobEndsAtLoad = useRef(0);
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  const mounted = useMounted();

  // Loads the back end's copy; a job that ends during the load leaves it stale.
  const fetchCurrent = useCallback(async (): Promise<LauncherSettings> => {
    const seen = jobEnds.current;
    const loaded = await loadSettings();
    current.current = loaded;
    jobEndsAtLoad.current = seen;
    if (mounted()) setSettings(loaded);
    return loaded;
  }, []);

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
        await fetchCurrent();
      } catch (err) {
        if (mounted()) setError(errorMessage(err));
      } finally {
        if (mounted()) setLoading(false);
      }
    });
  }, [enqueue, fetchCurrent]);

  const update = useCallback(
    (partial: Partial<LauncherSettings>): Promise<void> => {
      if (current.current === null) return Promise.resolve();
      return enqueue(async () => {
        let base = current.current;
        if (base === null) return;
        // A failed load rejects the update: nothing is saved from a stale copy.
        if (jobEndsAtLoad.current < jobEnds.current) base = await fetchCurrent();
        const merged = mergeSettings(base, partial);
        await saveSettings(merged);
        current.current = merged;
        if (mounted()) setSettings(merged);
      });
    },
    [enqueue, fetchCurrent],
  );

  useEffect(() => {
    void reload();
  }, [reload]);

  // Whatever view is shown, the copy follows what a job that ended wrote.
  useEffect(
    () =>
      jobs.onJobEnded(() => {
        jobEnds.current += 1;
        void reload();
      }),
    [jobs, reload],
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
