import { useCallback, useEffect, useRef, useState } from 'react';

import { errorMessage, fetchDashboardConfig, getLauncherVersion } from '../bridge';
import { isNewerVersion } from '../views/About/version';
import { kPageVersion } from './version';

export interface PendingUpdate {
  version: string;
  url: string;
  force: boolean;
}

export type UpdateCheckStatus = 'idle' | 'checking' | 'available' | 'up-to-date' | 'error';

export interface LauncherUpdateState {
  pendingUpdate: PendingUpdate | null;
  currentVersion: string;
  checkStatus: UpdateCheckStatus;
  checkError: string | null;
  checkLauncherUpdate: (options?: { navigateOnFound?: boolean }) => Promise<void>;
  dismissUpdate: () => void;
}

/**
 * The shell's launcher update check: once at start (switching to the about
 * view when it finds an update), then on request.
 */
export function useLauncherUpdateCheck(navigateToAbout: () => void): LauncherUpdateState {
  const [pendingUpdate, setPendingUpdate] = useState<PendingUpdate | null>(null);
  const [currentVersion, setCurrentVersion] = useState(kPageVersion);
  const [checkStatus, setCheckStatus] = useState<UpdateCheckStatus>('idle');
  const [checkError, setCheckError] = useState<string | null>(null);
  const navigate = useRef(navigateToAbout);
  navigate.current = navigateToAbout;

  const checkLauncherUpdate = useCallback(async (options: { navigateOnFound?: boolean } = {}) => {
    setCheckStatus('checking');
    setCheckError(null);
    try {
      const [version, dashboard] = await Promise.all([getLauncherVersion(), fetchDashboardConfig()]);
      setCurrentVersion(version.current);
      const remote = dashboard.launcher_version ?? '';
      const url = dashboard.launcher_update_url ?? '';
      if (remote !== '' && url !== '' && isNewerVersion(remote, version.current)) {
        setPendingUpdate({ version: remote, url, force: dashboard.force_update === true });
        setCheckStatus('available');
        if (options.navigateOnFound === true) navigate.current();
      } else {
        setPendingUpdate(null);
        setCheckStatus('up-to-date');
      }
    } catch (err) {
      console.warn('update check failed:', err);
      setCheckStatus('error');
      setCheckError(errorMessage(err));
    }
  }, []);

  const started = useRef(false);
  useEffect(() => {
    // Once per page, also under the development double mount.
    if (started.current) return;
    started.current = true;
    void checkLauncherUpdate({ navigateOnFound: true });
  }, [checkLauncherUpdate]);

  const dismissUpdate = useCallback(() => setPendingUpdate(null), []);

  return { pendingUpdate, currentVersion, checkStatus, checkError, checkLauncherUpdate, dismissUpdate };
}
