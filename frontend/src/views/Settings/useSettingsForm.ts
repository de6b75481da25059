import { useCallback, useEffect, useRef, useState } from 'react';

import { errorMessage, setProxyMode } from '../../bridge';
import type { LauncherSettings } from '../../bridge';
import { useDebouncer } from '../../lib/useDebounced';
import { useMounted } from '../../lib/useMounted';
import type { SettingsContextValue } from '../../settings/SettingsContext';
import { formChanges, formFromSettings, proxyModeOf, savedKeys } from './settings';
import type { SettingsForm } from './settings';
import { useInstallPathCheck } from './useInstallPathCheck';

const kSaveDelayMs = 400;

export type Busy = 'test' | 'autosave' | 'reset' | null;

const initialForm: SettingsForm = {
  proxyKind: 'system',
  proxyUrl: '',
  mirror: '',
  updateStrategy: 'patch',
  hdTextures: false,
  eaAppAtStart: true,
  libraryRoot: '',
  concurrentDownloads: 4,
};

export interface SettingsFormState {
  form: SettingsForm;
  edit: (patch: Partial<SettingsForm>) => void;
  /** The settings object last taken over (the choice list follows its root). */
  takenCopy: LauncherSettings | null;
  pathErrors: string[];
  pathWarnings: string[];
  busy: Busy;
  setBusy: (busy: Busy) => void;
  savedAt: number | null;
  saveError: string | null;
  /** Drops the edits not yet saved and takes the stored settings over again. */
  reset: () => Promise<void>;
}

/**
 * The settings form: a copy of the stored settings, taken over whenever no save
 * is armed or running, and saved by itself shortly after each change.
 */
export function useSettingsForm(
  context: Pick<SettingsContextValue, 'settings' | 'update' | 'reload'>,
): SettingsFormState {
  const { settings, update, reload } = context;
  const [form, setForm] = useState<SettingsForm>(initialForm);
  const [takenOver, setTakenOver] = useState(false);
  const [takenCopy, setTakenCopy] = useState<LauncherSettings | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const [savedAt, setSavedAt] = useState<number | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);

  const mounted = useMounted();
  const settingsRef = useRef<LauncherSettings | null>(settings);
  settingsRef.current = settings;
  // The settings object last copied into the form.
  const taken = useRef<LauncherSettings | null>(null);
  // Saves run one at a time; a queued or armed one defers the take-over.
  const saveChain = useRef<Promise<void>>(Promise.resolve());
  const saving = useRef(0);
  // Leaving the view sends a save that is still waiting for its timer.
  const saveTimer = useDebouncer(kSaveDelayMs, 'flush');
  // Bumped by a reset: queued saves of older edits are dropped.
  const generation = useRef(0);

  const takeOverIfDue = useCallback(() => {
    const current = settingsRef.current;
    if (current === null || current === taken.current) return;
    if (saving.current > 0 || saveTimer.pending()) return;
    taken.current = current;
    setForm(formFromSettings(current));
    setTakenOver(true);
    setTakenCopy(current);
  }, []);

  useEffect(() => {
    takeOverIfDue();
  }, [settings, takeOverIfDue]);

  const pathCheck = useInstallPathCheck(form.libraryRoot);

  const runSave = useCallback(
    async (values: SettingsForm, gen: number) => {
      const stored = settingsRef.current;
      if (gen !== generation.current || stored === null) return;
      setBusy('autosave');
      setSaveError(null);
      try {
        if (formChanges(values, stored).proxy) await setProxyMode(proxyModeOf(values));
        await update(savedKeys(values));
        if (mounted()) setSavedAt(Date.now());
      } catch (err) {
        if (mounted()) setSaveError(errorMessage(err));
      } finally {
        if (mounted()) setBusy(null);
      }
    },
    [update],
  );

  // Auto-save: 400 ms after the last change that differs from the stored settings.
  const pathErrorCount = pathCheck.errors.length;
  useEffect(() => {
    saveTimer.cancel();
    const stored = settingsRef.current;
    if (!takenOver || stored === null || pathErrorCount > 0 || !formChanges(form, stored).any) {
      takeOverIfDue();
      return;
    }
    const values = form;
    const gen = generation.current;
    saveTimer.schedule(() => {
      saving.current += 1;
      const run = saveChain.current.then(() => runSave(values, gen));
      saveChain.current = run.finally(() => {
        saving.current -= 1;
        if (mounted()) takeOverIfDue();
      });
    });
  }, [form, pathErrorCount, takenOver, settings, runSave, takeOverIfDue, saveTimer, mounted]);

  const edit = useCallback((patch: Partial<SettingsForm>) => setForm((f) => ({ ...f, ...patch })), []);

  const reset = async () => {
    setBusy('reset');
    setSaveError(null);
    setTakenOver(false);
    generation.current += 1;
    saveTimer.cancel();
    taken.current = null;
    try {
      await reload();
    } finally {
      if (mounted()) {
        setSavedAt(null);
        setBusy(null);
      }
    }
  };

  return {
    form,
    edit,
    takenCopy,
    pathErrors: pathCheck.errors,
    pathWarnings: pathCheck.warnings,
    busy,
    setBusy,
    savedAt,
    saveError,
    reset,
  };
}
