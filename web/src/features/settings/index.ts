import type { Feature } from '@/shared/lib/feature';
import { useAppStore } from '@/store';

export const settingsFeature: Feature = {
  id: 'settings',
  onProjectClose: () => useAppStore.getState().setSettingsOpen(false),
};
