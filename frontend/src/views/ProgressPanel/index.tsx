export { JobProgressPanel } from './JobProgressPanel';
export type { JobProgressPanelProps } from './JobProgressPanel';
export { ProgressPanel } from './ProgressPanel';
export type { ProgressPanelProps } from './ProgressPanel';
export { StatTile } from './StatTile';
export * from './format';
