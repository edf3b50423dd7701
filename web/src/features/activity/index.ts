import type { Feature } from '@/shared/lib/feature';
import { useAppStore } from '@/store';

import { ActivityPanel } from './components/ActivityPanel';

export const activityFeature: Feature = {
  id: 'activity',
  sidebarPanels: { activity: ActivityPanel },
  onProjectOpen: () => useAppStore.getState().clearActivity(),
  onProjectClose: () => useAppStore.getState().clearActivity(),
};
