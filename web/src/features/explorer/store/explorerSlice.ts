import type { FileEntry, SidebarTab } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

// Nothing here is saved: every run starts with the side panel closed on "files".
export interface ExplorerSlice {
  fileTree: FileEntry[];
  sidebarOpen: boolean;
  sidebarTab: SidebarTab;
  setFileTree: (tree: FileEntry[]) => void;
  setSidebarOpen: (open: boolean) => void;
  toggleSidebar: () => void;
  setSidebarTab: (tab: SidebarTab) => void;
}

export const createExplorerSlice: SliceCreator<ExplorerSlice> = (set) => ({
  fileTree: [],
  sidebarOpen: false,
  sidebarTab: 'files',
  setFileTree: (tree) => set({ fileTree: tree }),
  setSidebarOpen: (open) => set({ sidebarOpen: open }),
  toggleSidebar: () => set((s) => ({ sidebarOpen: !s.sidebarOpen })),
  setSidebarTab: (tab) => set({ sidebarTab: tab }),
});
