import type { GitInfo, ProjectStats } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export interface GitSlice {
  gitInfo: GitInfo | null;
  projectStats: ProjectStats | null;
  commitMessage: string;
  committing: boolean;
  setGitInfo: (info: GitInfo | null) => void;
  setProjectStats: (stats: ProjectStats | null) => void;
  setCommitMessage: (message: string) => void;
}

export const createGitSlice: SliceCreator<GitSlice> = (set) => ({
  gitInfo: null,
  projectStats: null,
  commitMessage: '',
  committing: false,
  setGitInfo: (info) => set({ gitInfo: info }),
  setProjectStats: (stats) => set({ projectStats: stats }),
  setCommitMessage: (message) => set({ commitMessage: message }),
});
