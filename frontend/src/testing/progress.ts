import type { InstallProgress } from '../bridge';

// A progress payload with every counter at zero; tests and harnesses override what they need.
export function progressEvent(fields: Partial<InstallProgress> = {}): InstallProgress {
  return {
    job_id: 'j',
    phase: { phase: 'downloading' },
    file_index: 0,
    file_count: 0,
    bytes_done: 0,
    bytes_total: 0,
    current_file: '',
    speed_bps: 0,
    eta_seconds: 0,
    ...fields,
  };
}
