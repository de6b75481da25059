import { useEffect, useRef, useState } from 'react';

import type { InstallLogLine, InstallProgress } from '../../bridge';
import { Button } from '../../components';
import { isFinalPhase } from '../../jobs';
import { StatTile } from './StatTile';
import { formatClockTime, formatCount, phaseLabel, progressPercent, progressTiles } from './format';

export interface ProgressPanelProps {
  progress: InstallProgress;
  logs?: readonly InstallLogLine[];
  onCancel?: () => void;
  onTogglePause?: () => void;
  paused?: boolean;
  onDismiss?: () => void;
}

function barColour(phase: string): string {
  switch (phase) {
    case 'failed':
      return 'bg-red-500';
    case 'cancelled':
      return 'bg-zinc-500';
    case 'complete':
      return 'bg-emerald-500';
    default:
      return 'bg-linear-to-r from-[#5b8def] to-[#10b981]';
  }
}

function logColour(level: string): string {
  if (level === 'error') return 'text-red-400';
  if (level === 'warn') return 'text-amber-400';
  return 'text-white/70';
}

/** Shows one job; the caller follows the job and performs the actions. */
export function ProgressPanel({ progress, logs, onCancel, onTogglePause, paused = false, onDismiss }: ProgressPanelProps) {
  const [showLog, setShowLog] = useState(false);
  const logBox = useRef<HTMLDivElement>(null);
  const finished = isFinalPhase(progress.phase);
  const percent = progressPercent(progress);
  const tiles = progressTiles(progress);
  const title = paused ? '已暂停' : phaseLabel(progress.phase);
  const reason = progress.phase.phase === 'failed' ? progress.phase.reason : undefined;

  useEffect(() => {
    const box = logBox.current;
    if (showLog && box) box.scrollTop = box.scrollHeight;
  }, [showLog, logs]);

  return (
    <div className="flex flex-col gap-3" data-testid="progress-panel" data-phase={progress.phase.phase}>
      <div className="flex items-baseline justify-between gap-3">
        <div className="flex min-w-0 items-baseline gap-2">
          <span className="font-bold text-white" data-testid="progress-title">
            {title}
          </span>
          {progress.file_count > 0 && (
            <span className="text-xs text-(--text-tertiary)" data-testid="progress-files">
              {formatCount(progress.file_index)} / {formatCount(progress.file_count)} 文件
            </span>
          )}
        </div>
        <div className="shrink-0 font-mono tabular-nums" data-testid="progress-percent">
          {percent.toFixed(1)}
          <span className="ml-0.5 text-xs text-(--text-tertiary)">%</span>
        </div>
      </div>

      <div className="h-2.5 overflow-hidden rounded-full bg-black/40">
        <div
          className={`h-full rounded-full transition-[width] duration-300 ${barColour(progress.phase.phase)}`}
          style={{ width: `${percent}%` }}
          data-testid="progress-bar"
        />
      </div>

      <div className="truncate font-mono text-xs text-(--text-secondary)" title={progress.current_file} data-testid="progress-file">
        {progress.current_file === '' ? '\u00A0' : progress.current_file}
      </div>

      <div className="grid grid-cols-2 gap-2 md:grid-cols-4">
        <StatTile label="已处理" value={tiles.processed} />
        <StatTile label="总计" value={tiles.total} />
        <StatTile label="速度" value={tiles.speed} />
        <StatTile label="剩余" value={tiles.remaining} />
      </div>

      {reason !== undefined && (
        <div className="rounded-lg bg-red-500/10 px-3 py-2 text-xs text-red-400" data-testid="progress-reason">
          {reason}
        </div>
      )}

      {logs !== undefined && logs.length > 0 && (
        <div>
          <button
            type="button"
            className="text-xs text-(--text-secondary) hover:underline"
            onClick={() => setShowLog((v) => !v)}
          >
            {showLog ? '隐藏日志' : `查看日志（${logs.length}）`}
          </button>
        </div>
      )}

      {showLog && logs !== undefined && (
        <div
          ref={logBox}
          className="max-h-48 overflow-y-auto rounded-lg bg-black/40 p-2 font-mono text-[11px]"
          data-testid="progress-log"
        >
          {logs.length === 0 ? (
            <div className="text-(--text-tertiary)">暂无日志</div>
          ) : (
            logs.map((line, i) => (
              <div key={i} className={logColour(line.level)}>
                <span className="text-(--text-tertiary)">{formatClockTime(line.ts_ms)}</span>
                <span className="ml-2">{line.message}</span>
              </div>
            ))
          )}
        </div>
      )}

      {!finished && (onCancel !== undefined || onTogglePause !== undefined) && (
        <div className="flex gap-2">
          {onTogglePause !== undefined && (
            <Button variant="secondary" type="button" onClick={() => onTogglePause()}>
              {paused ? '继续' : '暂停'}
            </Button>
          )}
          {onCancel !== undefined && (
            <Button variant="secondary" type="button" onClick={() => onCancel()}>
              取消
            </Button>
          )}
        </div>
      )}

      {finished && onDismiss !== undefined && (
        <div className="flex gap-2">
          <Button variant="secondary" type="button" onClick={() => onDismiss()}>
            关闭
          </Button>
        </div>
      )}
    </div>
  );
}
