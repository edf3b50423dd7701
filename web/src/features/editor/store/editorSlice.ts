import type { SliceCreator } from '@/store/types';

export interface EditorTab {
  path: string;
  name: string;
  savedContent: string;
  content: string;
}

export interface CursorInfo {
  line: number;
  col: number;
  selected: number;
}

export interface EditorSlice {
  editorTabs: EditorTab[];
  activeEditorTab: string | null;
  cursorInfo: CursorInfo | null;
  setActiveEditorTab: (path: string | null) => void;
  clearEditorTabs: () => void;
}

export const createEditorSlice: SliceCreator<EditorSlice> = (set) => ({
  editorTabs: [],
  activeEditorTab: null,
  cursorInfo: null,
  setActiveEditorTab: (path) => set({ activeEditorTab: path }),
  clearEditorTabs: () => set({ editorTabs: [], activeEditorTab: null, cursorInfo: null }),
});
