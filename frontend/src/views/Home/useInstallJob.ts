import { useCallback, useEffect, useRef, useState } from 'react';

import { cancelInstall, pauseInstall } from '../../bridge';
import { isFinalPhase, useInstallProgress } from '../../jobs';
import { useMounted } from '../../lib/useMounted';
import type { JobActions } from './HomeCards';

const kDoneLingerMs = 1_500;

export interface InstallJob {
  /** The followed job and what its panel's buttons do. */
  actions: JobActions;
  /** Follows `id` from now on; `pausable` says whether its panel may pause it. */
  follow: (id: string, pausable: boolean) => void;
  /** The followed job's id as of now, also between renders. */
  current: () => string | null;
}

/**
 * The one job the home view follows: its pause state, and a finished job's
 * panel that goes away by itself a moment after it completed.
 */
export function useInstallJob(): InstallJob {
  const [jobId, setJobId] = useState<string | null>(null);
  const [jobPausable, setJobPausable] = useState(false);
  const [paused, setPaused] = useState(false);
  const mounted = useMounted();

  const jobIdRef = useRef<string | null>(null);
  jobIdRef.current = jobId;
  const follow = useCallback((id: string, pausable: boolean) => {
    if (!mounted()) return;
    jobIdRef.current = id;
    setJobId(id);
    setJobPausable(pausable);
    setPaused(false);
  }, []);
  const current = useCallback(() => jobIdRef.current, []);

  const progress = useInstallProgress(jobId);
  const endedJob = useRef<string | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    if (jobId === null || progress === null || progress.job_id !== jobId) return;
    if (!isFinalPhase(progress.phase) || endedJob.current === jobId) return;
    endedJob.current = jobId;
    setPaused(false);
    setJobPausable(false);
    if (progress.phase.phase === 'complete') {
      const done = jobId;
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        setJobId((now) => (now === done ? null : now));
      }, kDoneLingerMs);
      timers.current.add(timer);
    }
  }, [jobId, progress]);
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const onCancel = () => {
    if (jobId !== null) cancelInstall(jobId).catch(() => undefined);
  };
  const onTogglePause = () => {
    if (jobId === null) return;
    const id = jobId;
    const next = !paused;
    setPaused(next);
    pauseInstall(id, next).then(
      (known) => {
        if (!known && mounted()) setPaused(!next);
      },
      () => mounted() && setPaused(!next),
    );
  };

  return {
    actions: { jobId, paused, jobPausable, onCancel, onTogglePause, onDismiss: () => setJobId(null) },
    follow,
    current,
  };
}
