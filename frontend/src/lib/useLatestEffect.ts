import { useEffect, useRef } from 'react';
import type { DependencyList } from 'react';

/**
 * An effect that starts asynchronous work for its deps. `current()` turns false
 * once the deps change again or the view is left, so an answer meant for an older
 * choice, or for a view that is gone, changes nothing.
 */
export function useLatestEffect(effect: (current: () => boolean) => void, deps: DependencyList): void {
  const latest = useRef(effect);
  latest.current = effect;
  useEffect(() => {
    let live = true;
    latest.current(() => live);
    return () => {
      live = false;
    };
    // The caller's deps decide when to run; `effect` itself changes every render.
  }, deps);
}
