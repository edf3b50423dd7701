import type { Feature } from '@/shared/lib/feature';
import { useAppStore } from '@/store';

import { SettingsDialog } from './components/SettingsDialog';

export const settingsFeature: Feature = {
  id: 'settings',
  dialogs: [SettingsDialog],
  onProjectClose: () => useAppStore.getState().setSettingsOpen(false),
};
