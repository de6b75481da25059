import { useEffect, useState } from 'react';

import type { EventMap, EventName } from './contract';
import { getTransport } from './transport';
import type { Unlisten } from './transport';
import type { GameExited } from './types';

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

/** The latest game exit, or null before the first one. */
export function useGameExited(): GameExited | null {
  const [exited, setExited] = useState<GameExited | null>(null);
  useEventSubscription('launch://exited', setExited, []);
  return exited;
}
