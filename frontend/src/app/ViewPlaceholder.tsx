import { Card, SectionHeader } from '../components';
import type { SidebarEntry } from './views';

/** Stands in for a view that this build does not have yet. */
export function ViewPlaceholder({ entry }: { entry: SidebarEntry }) {
  return (
    <Card>
      <SectionHeader icon={entry.icon} title={entry.label} />
      <p className="text-sm text-(--text-secondary)" data-testid="view-placeholder">
        此功能尚未开放，敬请期待。
      </p>
    </Card>
  );
}
