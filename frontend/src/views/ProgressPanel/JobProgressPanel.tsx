import { standbyProgress, useInstallLog, useInstallProgress } from '../../jobs';
import { ProgressPanel } from './ProgressPanel';
import type { ProgressPanelProps } from './ProgressPanel';

export interface JobProgressPanelProps extends Omit<ProgressPanelProps, 'progress' | 'logs'> {
  jobId: string;
}

/**
 * The panel of one followed job: its latest progress (a stand-by record
 * before the first event) and its log, read by id, so another job's events
 * never show here.
 */
export function JobProgressPanel({ jobId, ...actions }: JobProgressPanelProps) {
  const progress = useInstallProgress(jobId) ?? standbyProgress(jobId);
  const logs = useInstallLog(jobId);
  return <ProgressPanel progress={progress} logs={logs} {...actions} />;
}
