import { useCallback, useEffect, useMemo, useRef } from 'react';
import type { DependencyList } from 'react';

/** What happens to an armed action when the component goes away. */
export type WhenLeft = 'flush' | 'drop';

export interface Debouncer {
  /** Arms `action` to run `delayMs` from now, replacing one not yet run. */
  schedule(action: () => void): void;
  /** Drops the armed action, if any. */
  cancel(): void;
  /** Whether an action is armed and has not run. */
  pending(): boolean;
}

/**
 * One timer for one debounced action. When the component is left, an armed
 * action runs at once (`flush`: an edit is never lost by leaving) or is dropped.
 */
export function useDebouncer(delayMs: number, whenLeft: WhenLeft): Debouncer {
  const timer = useRef<number | undefined>(undefined);
  const armed = useRef<(() => void) | null>(null);
  const leaving = useRef(whenLeft);
  leaving.current = whenLeft;

  const cancel = useCallback(() => {
    window.clearTimeout(timer.current);
    timer.current = undefined;
    armed.current = null;
  }, []);

  const schedule = useCallback(
    (action: () => void) => {
      cancel();
      armed.current = action;
      timer.current = window.setTimeout(() => {
        timer.current = undefined;
        armed.current = null;
        action();
      }, delayMs);
    },
    [cancel, delayMs],
  );

  useEffect(
    () => () => {
      const action = armed.current;
      cancel();
      if (action !== null && leaving.current === 'flush') action();
    },
    [cancel],
  );

  return useMemo(() => ({ schedule, cancel, pending: () => armed.current !== null }), [schedule, cancel]);
}

/**
 * Runs `decide` whenever `deps` change; the action it returns runs `delayMs`
 * after the last change, and returning nothing drops an armed action.
 */
export function useDebouncedEffect(
  decide: () => (() => void) | undefined,
  delayMs: number,
  deps: DependencyList,
  whenLeft: WhenLeft = 'drop',
): void {
  const debouncer = useDebouncer(delayMs, whenLeft);
  const latest = useRef(decide);
  latest.current = decide;
  useEffect(() => {
    const action = latest.current();
    if (action === undefined) debouncer.cancel();
    else debouncer.schedule(action);
    // The caller's deps decide when to run; `decide` itself changes every render.
  }, [debouncer, ...deps]);
}
