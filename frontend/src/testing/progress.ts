import type { InstallProgress } from '../bridge';
import { standbyProgress } from '../jobs';

// A downloading payload with every counter at zero; tests override what they need.
export function progressEvent(fields: Partial<InstallProgress> = {}): InstallProgress {
  return { ...standbyProgress('j'), phase: { phase: 'downloading' }, ...fields };
}
