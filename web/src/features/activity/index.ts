import type { Feature } from '@/shared/lib/feature';
import { useAppStore } from '@/store';

export const activityFeature: Feature = {
  id: 'activity',
  onProjectOpen: () => useAppStore.getState().clearActivity(),
  onProjectClose: () => useAppStore.getState().clearActivity(),
};
