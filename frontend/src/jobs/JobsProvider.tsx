import { createContext, useContext, useState, useSyncExternalStore } from 'react';
import type { ReactNode } from 'react';

import { useEventSubscription } from '../bridge';
import type { InstallLogLine, InstallProgress, UpdateProgress } from '../bridge';
import { JobStore, kLauncherUpdateJobId } from './store';
import type { InstallJob, Job } from './store';

const JobsContext = createContext<JobStore | null>(null);

/**
 * Follows the back end's jobs for the whole page: one subscription per job
 * event, however many views and panels read them. Lives outside every view,
 * so a job's first events are held even before a view follows its id.
 */
export function JobsProvider({ children }: { children: ReactNode }) {
  const [store] = useState(() => new JobStore());
  useEventSubscription('install://progress', (progress) => store.applyProgress(progress), [store]);
  useEventSubscription('install://log', (line) => store.applyLog(line), [store]);
  useEventSubscription('update://progress', (progress) => store.applyLauncherUpdate(progress), [store]);
  return <JobsContext.Provider value={store}>{children}</JobsContext.Provider>;
}

/** The page's job store: `forget` a job, or hear of every job that ends (`onJobEnded`). */
export function useJobStore(): JobStore {
  const store = useContext(JobsContext);
  if (store === null) throw new Error('useJobStore must be used inside JobsProvider');
  return store;
}

function useStoredJob(jobId: string | null | undefined): Job | null {
  const store = useJobStore();
  const id = jobId ?? '';
  return useSyncExternalStore(store.subscribe, () => (id === '' ? null : store.get(id)));
}

/** One install, update, repair or import job; null before its first event or without an id. */
export function useJob(jobId: string | null | undefined): InstallJob | null {
  const job = useStoredJob(jobId);
  return job?.kind === 'install' ? job : null;
}

/** The latest progress of one job, or null before its first progress event. */
export function useInstallProgress(jobId: string | null | undefined): InstallProgress | null {
  return useJob(jobId)?.progress ?? null;
}

const kNoLines: readonly InstallLogLine[] = [];

/**
 * The log lines of one job, oldest first, the 500 most recent. Another job id
 * gives that job's lines at once (none before its first line).
 */
export function useInstallLog(jobId: string | null | undefined): readonly InstallLogLine[] {
  return useJob(jobId)?.logs ?? kNoLines;
}

/**
 * The latest "update://progress" of the launcher's self-update (kept under
 * `kLauncherUpdateJobId`), or null. A view that starts a new download
 * forgets the old record first.
 */
export function useLauncherUpdateProgress(): UpdateProgress | null {
  const job = useStoredJob(kLauncherUpdateJobId);
  return job?.kind === 'launcher-update' ? job.progress : null;
}
