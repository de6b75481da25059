import { useEffect, useState } from 'react';

import { detectAccelerators, useEventSubscription } from '../../bridge';
import type { AcceleratorEntry } from '../../bridge';

/**
 * The running accelerators: one detection when the view shows, then every
 * "accelerator://changed" list; whichever arrives last wins.
 */
export function useAccelerators(): AcceleratorEntry[] {
  const [list, setList] = useState<AcceleratorEntry[]>([]);
  useEventSubscription('accelerator://changed', (payload) => setList(payload), []);
  useEffect(() => {
    let alive = true;
    detectAccelerators().then(
      (found) => {
        if (alive) setList(found);
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);
  return list;
}
