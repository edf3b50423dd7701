import type { FileEntry, SidebarTab } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export interface ExplorerSlice {
  fileTree: FileEntry[];
  sidebarOpen: boolean;
  sidebarTab: SidebarTab;
  setFileTree: (tree: FileEntry[]) => void;
  setSidebarOpen: (open: boolean) => void;
  setSidebarTab: (tab: SidebarTab) => void;
}

export const createExplorerSlice: SliceCreator<ExplorerSlice> = (set) => ({
  fileTree: [],
  sidebarOpen: false,
  sidebarTab: 'files',
  setFileTree: (tree) => set({ fileTree: tree }),
  setSidebarOpen: (open) => set({ sidebarOpen: open }),
  setSidebarTab: (tab) => set({ sidebarTab: tab }),
});
