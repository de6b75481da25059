import { useCallback, useState } from 'react';

import { AuthProvider } from '../community';
import { JobsProvider } from '../jobs';
import { SettingsProvider } from '../settings/SettingsContext';
import { ActiveView } from './ActiveView';
import { useLauncherUpdateCheck } from './launcherUpdate';
import { SidebarNav } from './SidebarNav';
import type { ViewId } from './views';

export function LauncherApp() {
  const [active, setActive] = useState<ViewId>('home');
  const showAbout = useCallback(() => setActive('about'), []);
  const update = useLauncherUpdateCheck(showAbout);
  const about = {
    pendingUpdate: update.pendingUpdate,
    onUpdateDismissed: update.dismissUpdate,
    currentVersion: update.currentVersion,
    checkStatus: update.checkStatus,
    checkError: update.checkError,
    onCheckForUpdate: () => void update.checkLauncherUpdate({ navigateOnFound: false }),
  };
  // The jobs provider sits outside the settings: the settings reload when a job ends.
  return (
    <JobsProvider>
      <SettingsProvider>
        <AuthProvider>
          <div className="flex h-full overflow-hidden">
            <SidebarNav active={active} onChange={setActive} />
            <main className="h-full min-w-0 flex-1 overflow-y-auto p-6" data-view={active}>
              <ActiveView id={active} shell={{ about }} />
            </main>
          </div>
        </AuthProvider>
      </SettingsProvider>
    </JobsProvider>
  );
}
