import { listen } from '@/shared/lib/bridge';
import type { Feature } from '@/shared/lib/feature';
import { useAppStore } from '@/store';

import { loadFileTree } from './lib/fileTree';

export { loadFileTree };

export const explorerFeature: Feature = {
  id: 'explorer',
  subscribe: () =>
    listen('fs-changed', () => {
      const path = useAppStore.getState().projectPath;
      if (path) void loadFileTree(path);
    }),
  onProjectOpen: ({ path }) => void loadFileTree(path),
  onProjectClose: () => useAppStore.getState().setFileTree([]),
};
