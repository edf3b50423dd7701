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
  /** Opens `path` with `text` as a tab, or shows its tab when it is open already. */
  openFile: (path: string, text: string) => void;
  /** The entry point of the file tree, the file search and terminal file links. */
  setOpenFile: (path: string | null, text: string | null) => void;
}

export const createEditorSlice: SliceCreator<EditorSlice> = (set, get) => ({
  editorTabs: [],
  activeEditorTab: null,
  cursorInfo: null,
  setActiveEditorTab: (path) => set({ activeEditorTab: path }),
  clearEditorTabs: () => set({ editorTabs: [], activeEditorTab: null, cursorInfo: null }),
  openFile: (path, text) =>
    set((s) =>
      s.editorTabs.some((tab) => tab.path === path)
        ? { activeEditorTab: path }
        : {
            editorTabs: [
              ...s.editorTabs,
              { path, name: path.slice(path.lastIndexOf('/') + 1), savedContent: text, content: text },
            ],
            activeEditorTab: path,
          },
    ),
  setOpenFile: (path, text) => {
    if (path !== null && text !== null) get().openFile(path, text);
  },
});
