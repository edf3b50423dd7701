import { listen } from '@/shared/lib/bridge';
import { subscribeAll, type Feature } from '@/shared/lib/feature';
import { useAppStore } from '@/store';

import { FilesPanel } from './components/FilesPanel';
import { ProjectOverview } from './components/ProjectOverview';
import { Sidebar } from './components/Sidebar';
import { folderTree, loadFileTree } from './lib/fileTree';

export { loadFileTree };

export const explorerFeature: Feature = {
  id: 'explorer',
  subscribe: () =>
    subscribeAll([
      // The tree's folders follow the root listing: a folder whose entry leaves it is forgotten.
      Promise.resolve(
        useAppStore.subscribe((s, prev) => {
          if (s.fileTree !== prev.fileTree) folderTree.setRoot(s.fileTree);
        }),
      ),
      listen('fs-changed', () => {
        const path = useAppStore.getState().projectPath;
        if (!path) return;
        void loadFileTree(path);
        void folderTree.refresh();
      }),
    ]),
  onProjectOpen: ({ path }) => {
    folderTree.reset();
    void loadFileTree(path);
  },
  onProjectClose: () => {
    useAppStore.getState().setFileTree([]);
    folderTree.reset();
  },
  panes: { sidebar: Sidebar },
  sidebarPanels: { files: FilesPanel, project: ProjectOverview },
};
