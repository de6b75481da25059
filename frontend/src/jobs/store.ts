// What the page knows of the back end's jobs, keyed by job id. One store for
// the whole page is fed by one subscription per event (see JobsProvider);
// views read single jobs from it through the hooks, so two jobs never mix in
// one panel whatever order their events arrive in.

import type { InstallLogLine, InstallProgress, JobPhase, UpdateProgress } from '../bridge';

/** The log lines kept per job, the most recent ones. */
export const kInstallLogCap = 500;

/**
 * Jobs kept at once. Past it, the oldest finished job is dropped first; a
 * page runs a handful of jobs in its life, so a followed job is never near it.
 */
export const kJobsKept = 32;

/**
 * The launcher's self-update reports through "update://progress", whose
 * payload carries no job id: the page keeps it under this fixed id.
 */
export const kLauncherUpdateJobId = 'launcher-update';

/** An install, update, repair or offline-import job of the back end. */
export interface InstallJob {
  readonly kind: 'install';
  readonly id: string;
  /** The latest progress event, or null before the first one. */
  readonly progress: InstallProgress | null;
  /** Oldest first, at most `kInstallLogCap`; a new list value on every change. */
  readonly logs: readonly InstallLogLine[];
}

/** The download of a new launcher installer. */
export interface LauncherUpdateJob {
  readonly kind: 'launcher-update';
  readonly id: typeof kLauncherUpdateJobId;
  readonly progress: UpdateProgress | null;
}

export type Job = InstallJob | LauncherUpdateJob;

export function isFinalPhase(phase: JobPhase): boolean {
  return phase.phase === 'complete' || phase.phase === 'failed' || phase.phase === 'cancelled';
}

/** Whether the job's latest event says it has ended. */
export function isFinished(job: Job): boolean {
  if (job.progress === null) return false;
  if (job.kind === 'install') return isFinalPhase(job.progress.phase);
  return typeof job.progress.phase === 'object';
}

/** What a panel shows for a job before its first progress event. */
export function standbyProgress(jobId: string): InstallProgress {
  return {
    job_id: jobId,
    phase: { phase: 'preparing' },
    file_index: 0,
    file_count: 0,
    bytes_done: 0,
    bytes_total: 0,
    current_file: '',
    speed_bps: 0,
    eta_seconds: 0,
  };
}

/** A new list with `item` appended, dropping the oldest items beyond `cap`. */
export function appendCapped<T>(list: readonly T[], item: T, cap: number): T[] {
  const start = list.length >= cap ? list.length - cap + 1 : 0;
  const next = list.slice(start);
  next.push(item);
  return next;
}

const kNoLines: readonly InstallLogLine[] = [];

type Listener = () => void;
type EndListener = (job: Job) => void;

/**
 * The jobs and their latest state. Every change replaces the changed job's
 * record whole, so a record read earlier is a stable snapshot.
 */
export class JobStore {
  private readonly jobs = new Map<string, Job>();
  private readonly listeners = new Set<Listener>();
  private readonly endListeners = new Set<EndListener>();

  get(jobId: string): Job | null {
    return this.jobs.get(jobId) ?? null;
  }

  /** Called after every change; returns the function that ends the subscription. */
  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Called for every event that ends a job (complete, failed, cancelled). */
  onJobEnded(listener: EndListener): () => void {
    this.endListeners.add(listener);
    return () => {
      this.endListeners.delete(listener);
    };
  }

  applyProgress(progress: InstallProgress): void {
    this.putProgress({ ...this.installJob(progress.job_id), progress });
  }

  applyLog(line: InstallLogLine): void {
    const job = this.installJob(line.job_id);
    this.put({ ...job, logs: appendCapped(job.logs, line, kInstallLogCap) });
  }

  applyLauncherUpdate(progress: UpdateProgress): void {
    this.putProgress({ kind: 'launcher-update', id: kLauncherUpdateJobId, progress });
  }

  /** Drops what the page holds of a job; its next event starts afresh. */
  forget(jobId: string): void {
    if (this.jobs.delete(jobId)) this.notify();
  }

  private installJob(jobId: string): InstallJob {
    const job = this.jobs.get(jobId);
    if (job?.kind === 'install') return job;
    return { kind: 'install', id: jobId, progress: null, logs: kNoLines };
  }

  private putProgress(job: Job): void {
    this.put(job);
    if (isFinished(job)) {
      for (const listener of [...this.endListeners]) listener(job);
    }
  }

  private put(job: Job): void {
    const known = this.jobs.has(job.id);
    this.jobs.set(job.id, job);
    if (!known) this.evict(job.id);
    this.notify();
  }

  // Map order is arrival order: the oldest finished job goes first, else the
  // oldest of all; never the job that just arrived.
  private evict(arrived: string): void {
    while (this.jobs.size > kJobsKept) {
      let victim: string | undefined;
      let oldest: string | undefined;
      for (const [id, job] of this.jobs) {
        if (id === arrived) continue;
        oldest ??= id;
        if (isFinished(job)) {
          victim = id;
          break;
        }
      }
      victim ??= oldest;
      if (victim === undefined) return;
      this.jobs.delete(victim);
    }
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}
