import { useEffect, useState } from 'react';

import type { EventMap, EventName } from './contract';
import { getTransport } from './transport';
import type { Unlisten } from './transport';
import type { GameExited, InstallLogLine, InstallProgress } from './types';

/** Subscribes to a back-end event; the handle is ready once the promise resolves. */
export function listenEvent<E extends EventName>(event: E, handler: (payload: EventMap[E]) => void): Promise<Unlisten> {
  return getTransport().listen(event, (payload) => handler(payload as EventMap[E]));
}

/**
 * Keeps a subscription for as long as the calling component lives (and
 * `enabled` holds). Handles the race where the component goes away before the
 * subscription is in place: the handle is then released as soon as it comes.
 * A subscription that cannot be set up is left at that: nothing is reported.
 */
export function useEventSubscription<E extends EventName>(
  event: E,
  handler: (payload: EventMap[E]) => void,
  deps: readonly unknown[],
  enabled = true,
): void {
  useEffect(() => {
    if (!enabled) return undefined;
    let ended = false;
    let unlisten: Unlisten | null = null;
    listenEvent(event, (payload) => {
      if (!ended) handler(payload);
    }).then(
      (handle) => {
        if (ended) handle();
        else unlisten = handle;
      },
      () => undefined,
    );
    return () => {
      ended = true;
      if (unlisten) unlisten();
    };
    // The caller lists what the handler depends on.
  }, [event, enabled, ...deps]);
}

/** The latest progress of any job, or null before the first event. */
export function useInstallProgress(): InstallProgress | null {
  const [progress, setProgress] = useState<InstallProgress | null>(null);
  useEventSubscription('install://progress', setProgress, []);
  return progress;
}

/** The latest game exit, or null before the first one. */
export function useGameExited(): GameExited | null {
  const [exited, setExited] = useState<GameExited | null>(null);
  useEventSubscription('launch://exited', setExited, []);
  return exited;
}

export const kInstallLogCap = 500;

/** A new list with `line` appended, dropping the oldest lines beyond `cap`. */
export function appendCapped<T>(list: readonly T[], line: T, cap: number): T[] {
  const start = list.length >= cap ? list.length - cap + 1 : 0;
  const next = list.slice(start);
  next.push(line);
  return next;
}

const kNoLines: InstallLogLine[] = [];

/**
 * The log lines of one job, oldest first, at most the 500 most recent. A new
 * job id starts an empty list at once, before its first line arrives.
 */
export function useInstallLog(jobId: string | null | undefined): InstallLogLine[] {
  const id = jobId ?? '';
  const [state, setState] = useState<{ jobId: string; lines: InstallLogLine[] }>({ jobId: id, lines: kNoLines });

  useEffect(() => {
    setState({ jobId: id, lines: kNoLines });
  }, [id]);

  useEventSubscription(
    'install://log',
    (line) => {
      if (line.job_id !== id) return;
      setState((prev) =>
        prev.jobId === id ? { jobId: id, lines: appendCapped(prev.lines, line, kInstallLogCap) } : { jobId: id, lines: [line] },
      );
    },
    [id],
    id !== '',
  );

  return state.jobId === id ? state.lines : kNoLines;
}
