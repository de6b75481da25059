// The back end's jobs as the page follows them: one provider for the whole
// page, read by job id through the hooks.

export { JobsProvider, useInstallLog, useInstallProgress, useJob, useJobStore, useLauncherUpdateProgress } from './JobsProvider';
export { JobStore, isFinalPhase, isFinished, kInstallLogCap, kJobsKept, kLauncherUpdateJobId, standbyProgress } from './store';
export type { InstallJob, Job, LauncherUpdateJob } from './store';
