import { useEffect, useRef } from 'react';

/**
 * Runs `task` at once and then every `intervalMs` while the calling view is
 * shown. A tick that finds the previous run still unsettled is skipped, so a
 * stalled service never has more than one request of this poll open (the
 * browser's per-host connection limit would otherwise stall every other
 * call to it). `live()` turns false when the view goes away; the task checks
 * it before it applies an answer.
 */
export function usePoll(task: (live: () => boolean) => Promise<unknown>, intervalMs: number): void {
  const latest = useRef(task);
  latest.current = task;

  useEffect(() => {
    let alive = true;
    let running = false;
    const live = () => alive;
    const run = () => {
      if (running) return;
      running = true;
      void latest
        .current(live)
        .catch((err: unknown) => console.warn('poll task failed', err))
        .finally(() => {
          running = false;
        });
    };
    run();
    const timer = setInterval(run, intervalMs);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [intervalMs]);
}
