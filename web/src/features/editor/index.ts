import type { Feature } from '@/shared/lib/feature';
import { useAppStore } from '@/store';

export const editorFeature: Feature = {
  id: 'editor',
  onProjectOpen: () => useAppStore.getState().clearEditorTabs(),
  onProjectClose: () => useAppStore.getState().clearEditorTabs(),
};
