import type { ReactNode } from 'react';

import { LeaderboardView } from '../views/Leaderboard';
import { ProfileView } from '../views/Profile';
import { ServersView } from '../views/Servers';
import { TeamsView } from '../views/Teams';
import { ViewPlaceholder } from './ViewPlaceholder';
import { sidebarViews } from './views';
import type { ViewId } from './views';

const builtViews: Partial<Record<ViewId, () => ReactNode>> = {
  servers: () => <ServersView />,
  leaderboard: () => <LeaderboardView />,
  teams: () => <TeamsView />,
  profile: () => <ProfileView />,
};

/** The one view shown in the main area; each view lands here when it is built. */
export function ActiveView({ id }: { id: ViewId }) {
  const entry = sidebarViews.find((v) => v.id === id) ?? sidebarViews[0];
  if (!entry) return null;
  const view = builtViews[entry.id];
  return view ? <div key={entry.id} className="contents">{view()}</div> : <ViewPlaceholder key={entry.id} entry={entry} />;
}
