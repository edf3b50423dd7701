import type { GitInfo, ProjectStats } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export interface GitSlice {
  /** The last git record read for the open project; the status bar shows its branch and hash. */
  gitInfo: GitInfo | null;
  projectStats: ProjectStats | null;
  /** The commit box's text; kept while the panel is closed and across project changes. */
  commitMessage: string;
  /** A commit is under way. */
  isCommitting: boolean;
  setGitInfo: (info: GitInfo | null) => void;
  setProjectStats: (stats: ProjectStats | null) => void;
  setCommitMessage: (message: string) => void;
  setIsCommitting: (committing: boolean) => void;
}

export const createGitSlice: SliceCreator<GitSlice> = (set) => ({
  gitInfo: null,
  projectStats: null,
  commitMessage: '',
  isCommitting: false,
  setGitInfo: (info) => set({ gitInfo: info }),
  setProjectStats: (stats) => set({ projectStats: stats }),
  setCommitMessage: (message) => set({ commitMessage: message }),
  setIsCommitting: (committing) => set({ isCommitting: committing }),
});
