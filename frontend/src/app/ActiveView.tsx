import { ViewPlaceholder } from './ViewPlaceholder';
import { sidebarViews } from './views';
import type { ViewId } from './views';

/** The one view shown in the main area; each view lands here when it is built. */
export function ActiveView({ id }: { id: ViewId }) {
  const entry = sidebarViews.find((v) => v.id === id) ?? sidebarViews[0];
  if (!entry) return null;
  return <ViewPlaceholder key={entry.id} entry={entry} />;
}
