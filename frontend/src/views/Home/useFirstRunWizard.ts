import { useCallback, useEffect, useRef, useState } from 'react';

import { loadSettings, startRepair, suggestInstallPath } from '../../bridge';
import type { InstallPathSuggestion, LauncherSettings } from '../../bridge';
import { useJobStore } from '../../jobs';
import { useLatestEffect } from '../../lib/useLatestEffect';
import { useMounted } from '../../lib/useMounted';
import { candidateRoot, kRequiredFreeBytes, toSlashPath } from './logic';
import type { InstallJob } from './useInstallJob';

export interface FirstRunWizardInput {
  /** Whether this launcher still has nothing installed nor detected. */
  eligible: boolean;
  /** The selected channel as the settings show it now. */
  channel: string;
  /** The library root of a detected install, if any. */
  detectedRoot: string | null;
  job: Pick<InstallJob, 'follow' | 'current'>;
  update: (patch: Partial<LauncherSettings>) => Promise<unknown>;
}

export interface FirstRunWizardState {
  show: boolean;
  step: number;
  target: string | null;
  suggestions: InstallPathSuggestion[] | null;
  skip: () => void;
  setTarget: (target: string) => void;
  /** Saves `target` as the library root and moves on once it is saved. */
  confirm: (target: string) => void;
  next: () => void;
  /** Follows an offline import; a wizard import is followed by a repair. */
  followImport: (id: string) => void;
}

/** The first-run wizard: its step, its install target and its import-then-repair. */
export function useFirstRunWizard(input: FirstRunWizardInput): FirstRunWizardState {
  const { eligible, channel, detectedRoot, job, update } = input;
  const { follow, current } = job;
  const store = useJobStore();
  const [step, setStep] = useState(0);
  const [skipped, setSkipped] = useState(false);
  const [target, setTarget] = useState<string | null>(null);
  const [suggestions, setSuggestions] = useState<InstallPathSuggestion[] | null>(null);
  const mounted = useMounted();

  // Decided when the import's complete event arrives: the settings reload it
  // starts may already have hidden the wizard by the next render.
  const wizardRef = useRef({ eligible, step, channel });
  wizardRef.current = { eligible, step, channel };
  const repairAfterImport = useCallback(
    (importJob: string) => {
      const now = wizardRef.current;
      if (!now.eligible || now.step !== 2 || importJob !== current()) return;
      wizardRef.current = { ...now, step: 3 };
      setStep(3);
      // The import selected its own channel; read it from the settings it wrote.
      loadSettings()
        .then(
          (fresh) => fresh.selected_channel,
          () => now.channel,
        )
        .then((selected) => startRepair(selected === '' ? 'LIVE' : selected))
        .then(
          (id) => follow(id, true),
          () => undefined,
        );
    },
    [follow, current],
  );
  useEffect(
    () =>
      store.onJobEnded((ended) => {
        if (ended.kind === 'install' && ended.progress?.phase.phase === 'complete') repairAfterImport(ended.id);
      }),
    [store, repairAfterImport],
  );
  const followImport = useCallback(
    (id: string) => {
      follow(id, false);
      // The complete event may have come before the job id.
      const known = store.get(id);
      if (known?.kind === 'install' && known.progress?.phase.phase === 'complete') repairAfterImport(id);
    },
    [follow, repairAfterImport, store],
  );

  // ---- disks and the initial target --------------------------------------
  useLatestEffect((live) => {
    if (!eligible) return;
    suggestInstallPath().then(
      (list) => live() && setSuggestions(list),
      () => live() && setSuggestions([]),
    );
  }, [eligible]);

  useEffect(() => {
    if (!eligible || step !== 0 || (target !== null && target !== '')) return;
    if (detectedRoot !== null) {
      setTarget(toSlashPath(detectedRoot));
      return;
    }
    const roomy = (suggestions ?? []).find((s) => s.free_bytes >= kRequiredFreeBytes);
    if (roomy) setTarget(candidateRoot(roomy.path));
  }, [eligible, step, detectedRoot, suggestions, target]);

  return {
    show: eligible && !skipped,
    step,
    target,
    suggestions,
    skip: () => setSkipped(true),
    setTarget,
    confirm: (chosen) => {
      update({ library_root: chosen }).then(
        () => mounted() && setStep(1),
        () => undefined,
      );
    },
    next: () => setStep(2),
    followImport,
  };
}
