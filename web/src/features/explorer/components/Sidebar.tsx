import { ActivityBar } from './ActivityBar';
import { SidePanel } from './SidePanel';

/** The side panel with the activity bar at its right, as the window's right edge. */
export function Sidebar() {
  return (
    <div className="flex h-full" data-testid="sidebar">
      <SidePanel />
      <ActivityBar />
    </div>
  );
}
