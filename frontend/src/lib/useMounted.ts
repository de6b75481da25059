import { useCallback, useEffect, useRef } from 'react';

/**
 * A stable function that tells whether the calling component is still shown.
 * Answers that arrive after the view was left check it and change nothing.
 */
export function useMounted(): () => boolean {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return useCallback(() => mounted.current, []);
}
