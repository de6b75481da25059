import type { InstallProgress, JobPhase } from '../../bridge';
import { isFinalPhase } from '../../jobs';

export const phaseLabels: Record<string, string> = {
  preparing: '准备中',
  fetching_manifest: '拉取游戏 manifest 中',
  scanning: '校验已下载文件中',
  downloading: '下载 / 解压中',
  merging_parts: '合并分块中',
  verifying: '最终校验中',
  complete: '完成',
  failed: '失败',
  cancelled: '已取消',
};

/** The text for a phase; a phase this page does not know shows its own name. */
export function phaseLabel(phase: JobPhase): string {
  return phaseLabels[phase.phase] ?? phase.phase;
}

/** Byte progress when a byte total is known, else file progress; never above 100. */
export function progressPercent(p: Pick<InstallProgress, 'bytes_done' | 'bytes_total' | 'file_index' | 'file_count'>): number {
  let percent = 0;
  if (p.bytes_total > 0) percent = (p.bytes_done / p.bytes_total) * 100;
  else if (p.file_count > 0) percent = (p.file_index / p.file_count) * 100;
  return Math.min(100, percent);
}

const KiB = 1024;
const MiB = KiB * 1024;
const GiB = MiB * 1024;

/** Base 1024; the unit is chosen before rounding, so 1,048,575 shows as 1024.0 KB. */
export function formatBytes(n: number): string {
  if (n < KiB) return `${n} B`;
  if (n < MiB) return `${(n / KiB).toFixed(1)} KB`;
  if (n < GiB) return `${(n / MiB).toFixed(1)} MB`;
  return `${(n / GiB).toFixed(2)} GB`;
}

export function formatEta(s: number): string {
  if (s <= 0) return '—';
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  const r = s % 60;
  if (m < 60) return `${m}m ${r}s`;
  return `${Math.floor(m / 60)}h ${m % 60}m`;
}

const two = (n: number) => String(n).padStart(2, '0');

/** The local time of day as HH:MM:SS. */
export function formatClockTime(tsMs: number): string {
  const d = new Date(tsMs);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

/** A count with the digit grouping of the page's locale. */
export function formatCount(n: number): string {
  return n.toLocaleString(typeof navigator !== 'undefined' ? navigator.language : undefined);
}

const kNoValue = '—';

export interface ProgressTiles {
  processed: string;
  total: string;
  speed: string;
  remaining: string;
}

export function progressTiles(p: InstallProgress): ProgressTiles {
  const finished = isFinalPhase(p.phase);
  let processed = kNoValue;
  if (p.bytes_total > 0 || p.bytes_done > 0) processed = formatBytes(p.bytes_done);
  else if (p.file_count > 0 || p.file_index > 0) processed = `${formatCount(p.file_index)} 个`;
  let total = '未知';
  if (p.bytes_total > 0) total = formatBytes(p.bytes_total);
  else if (p.file_count > 0) total = `${formatCount(p.file_count)} 个`;
  const speed = !finished && p.speed_bps > 0 ? `${formatBytes(p.speed_bps)}/s` : kNoValue;
  const remaining = !finished && p.eta_seconds > 0 && p.bytes_total > 0 ? formatEta(p.eta_seconds) : kNoValue;
  return { processed, total, speed, remaining };
}
