import { useRef, useState } from 'react';

import { validateInstallPath } from '../../bridge';
import { useDebouncedEffect } from '../../lib/useDebounced';
import { useMounted } from '../../lib/useMounted';

const kPathCheckDelayMs = 200;

export interface InstallPathCheck {
  errors: string[];
  warnings: string[];
}

/** The install-path check, 200 ms after the root changes; older replies are dropped. */
export function useInstallPathCheck(root: string): InstallPathCheck {
  const [errors, setErrors] = useState<string[]>([]);
  const [warnings, setWarnings] = useState<string[]>([]);
  const mounted = useMounted();
  const checkSeq = useRef(0);
  useDebouncedEffect(
    () => {
      checkSeq.current += 1;
      const seq = checkSeq.current;
      if (root === '') {
        setErrors([]);
        setWarnings([]);
        return undefined;
      }
      return () => {
        validateInstallPath(root).then(
          (check) => {
            if (!mounted() || seq !== checkSeq.current) return;
            setErrors(check.errors);
            setWarnings(check.warnings);
          },
          () => undefined,
        );
      };
    },
    kPathCheckDelayMs,
    [root],
  );
  return { errors, warnings };
}
