import { git } from '@/shared/lib/bridge';
import type { Feature } from '@/shared/lib/feature';
import { useAppStore } from '@/store';

export const gitFeature: Feature = {
  id: 'git',
  onProjectOpen: ({ path }) => {
    git
      .getInfo(path)
      .then((info) => {
        useAppStore.setState({ initialFiles: info.changedFiles?.map((f) => f.file) ?? [] });
        useAppStore.getState().setGitInfo(info);
      })
      .catch(() => {});
  },
  onProjectClose: () => useAppStore.getState().setGitInfo(null),
};
