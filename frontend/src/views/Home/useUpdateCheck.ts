import { useEffect, useRef, useState } from 'react';

import { checkUpdate } from '../../bridge';
import type { LauncherSettings } from '../../bridge';
import { useMounted } from '../../lib/useMounted';

export interface UpdateCheck {
  /** Whether the selected channel has an update; null while unknown. */
  hasUpdate: boolean | null;
  localVersion: string | null;
  remoteVersion: string | null;
}

/**
 * The selected channel's update check, run again whenever a setting it reads
 * changes. A mirror without a channel gets the default channel first.
 */
export function useUpdateCheck(
  settings: LauncherSettings | null,
  update: (patch: Partial<LauncherSettings>) => Promise<unknown>,
): UpdateCheck {
  const [hasUpdate, setHasUpdate] = useState<boolean | null>(null);
  const [localVersion, setLocalVersion] = useState<string | null>(null);
  const [remoteVersion, setRemoteVersion] = useState<string | null>(null);
  const mounted = useMounted();

  const selectedChannel = settings?.selected_channel ?? '';
  const mirrorDomain = settings?.mirror_domain ?? '';
  const libraryRoot = settings?.library_root ?? '';

  // ---- default channel ---------------------------------------------------
  const hasSettings = settings !== null;
  useEffect(() => {
    if (hasSettings && mirrorDomain !== '' && selectedChannel === '') {
      update({ selected_channel: 'LIVE' }).catch(() => undefined);
    }
  }, [hasSettings, mirrorDomain, selectedChannel, update]);

  // ---- update check ------------------------------------------------------
  // Only the latest check may set the verdict, also when it calls nothing.
  const checkSeq = useRef(0);
  const channels = settings?.channels;
  const strategy = settings?.update_strategy;
  useEffect(() => {
    if (!hasSettings) return;
    const seq = ++checkSeq.current;
    if (selectedChannel === '' || mirrorDomain === '' || libraryRoot === '') {
      setHasUpdate(null);
      setLocalVersion(null);
      return;
    }
    checkUpdate(selectedChannel).then(
      (result) => {
        if (!mounted() || seq !== checkSeq.current) return;
        setHasUpdate(result.has_update);
        setLocalVersion(result.local_version);
        setRemoteVersion(result.remote_version);
      },
      () => {
        if (!mounted() || seq !== checkSeq.current) return;
        setHasUpdate(null);
        setLocalVersion(null);
      },
    );
  }, [hasSettings, selectedChannel, channels, mirrorDomain, libraryRoot, strategy]);

  return { hasUpdate, localVersion, remoteVersion };
}
