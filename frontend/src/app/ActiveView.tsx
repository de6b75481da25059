import { Fragment } from 'react';
import type { ReactNode } from 'react';

import { AboutView } from '../views/About';
import type { AboutViewProps } from '../views/About';
import { ConfigSyncView } from '../views/ConfigSync';
import { HomeView } from '../views/Home';
import { LaunchOptionsView } from '../views/LaunchOptions';
import { LeaderboardView } from '../views/Leaderboard';
import { ProfileView } from '../views/Profile';
import { ServersView } from '../views/Servers';
import { SettingsView } from '../views/Settings';
import { TeamsView } from '../views/Teams';
import { ViewPlaceholder } from './ViewPlaceholder';
import { sidebarViews } from './views';
import type { ViewId } from './views';

/** What the shell hands the views that need its state. */
export interface ShellViewProps {
  about: AboutViewProps;
}

const builtViews: Partial<Record<ViewId, (shell: ShellViewProps) => ReactNode>> = {
  home: () => <HomeView />,
  about: (shell) => <AboutView {...shell.about} />,
  servers: () => <ServersView />,
  leaderboard: () => <LeaderboardView />,
  teams: () => <TeamsView />,
  profile: () => <ProfileView />,
  launch_options: () => <LaunchOptionsView />,
  settings: () => <SettingsView />,
  config_sync: () => <ConfigSyncView />,
};

/** The one view shown in the main area; each view lands here when it is built. */
export function ActiveView({ id, shell }: { id: ViewId; shell: ShellViewProps }) {
  const entry = sidebarViews.find((v) => v.id === id) ?? sidebarViews[0];
  if (!entry) return null;
  const view = builtViews[entry.id];
  // A keyed fragment, not a wrapper element: WebKitGTK does not repaint the area of
  // children removed from under a `display: contents` box, so the last view stayed
  // painted behind the next one in the window.
  return view ? (
    <Fragment key={entry.id}>{view(shell)}</Fragment>
  ) : (
    <ViewPlaceholder key={entry.id} entry={entry} />
  );
}
