import { useState } from 'react';

import { AuthProvider } from '../community';
import { JobsProvider } from '../jobs';
import { SettingsProvider } from '../settings/SettingsContext';
import { ActiveView } from './ActiveView';
import { SidebarNav } from './SidebarNav';
import type { ViewId } from './views';

export function LauncherApp() {
  const [active, setActive] = useState<ViewId>('home');
  // The jobs provider sits outside the settings: the settings reload when a job ends.
  return (
    <JobsProvider>
      <SettingsProvider>
        <AuthProvider>
          <div className="flex h-full overflow-hidden">
            <SidebarNav active={active} onChange={setActive} />
            <main className="h-full min-w-0 flex-1 overflow-y-auto p-6" data-view={active}>
              <ActiveView id={active} />
            </main>
          </div>
        </AuthProvider>
      </SettingsProvider>
    </JobsProvider>
  );
}
