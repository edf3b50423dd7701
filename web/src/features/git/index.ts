import { git, listen } from '@/shared/lib/bridge';
import { subscribeAll, type Feature } from '@/shared/lib/feature';
import { useAppStore } from '@/store';

import { GitPanel } from './components/GitPanel';
import { refreshGitInfo } from './lib/gitState';

// The store's git record feeds the status bar as well as the panel, so it follows
// the repository (commits, staging, checkouts) and the working tree (edits, which
// git sees before anything under .git changes) whichever panel is shown.
function follow(): void {
  if (useAppStore.getState().projectPath) void refreshGitInfo();
}

export const gitFeature: Feature = {
  id: 'git',
  subscribe: () => subscribeAll([listen('git-changed', follow), listen('fs-changed', follow)]),
  onProjectOpen: ({ path }) => {
    git
      .getInfo(path)
      .then((info) => {
        if (useAppStore.getState().projectPath !== path) return;
        useAppStore.getState().setSessionStartFiles(info.changedFiles?.map((f) => f.file) ?? []);
        useAppStore.getState().setGitInfo(info);
      })
      .catch(() => {});
  },
  onProjectClose: () => useAppStore.getState().setGitInfo(null),
  sidebarPanels: { git: GitPanel },
};
