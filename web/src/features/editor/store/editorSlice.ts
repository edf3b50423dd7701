import { trackEvent } from '@/shared/lib/analytics';
import type { SliceCreator } from '@/store/types';

import { afterPaint } from '@/shared/lib/afterPaint';

export interface ScrollPos {
  top: number;
  left: number;
}

export interface EditorTab {
  /** Absolute path; the key of the tab (a file is open at most once). */
  path: string;
  name: string;
  /** The text as read when the tab was opened, or as last written by a save. */
  savedContent: string;
  /** The live text of the tab's editor. */
  content: string;
  /** The name's text after its last "." (empty without one), case kept. */
  language: string;
  scrollPos?: ScrollPos;
}

export interface CursorInfo {
  line: number;
  col: number;
  selected: number;
}

/** A line the shown editor should move its cursor to once it is on the screen. */
export interface RevealRequest {
  path: string;
  line: number;
  col?: number;
}

export interface EditorSlice {
  editorTabs: EditorTab[];
  activeEditorTab: string | null;
  cursorInfo: CursorInfo | null;
  /** The shown tab's path and live text; null when no tab is shown. */
  openFilePath: string | null;
  openFileContent: string | null;
  /** A line to move the cursor to when its tab's editor is next shown. */
  pendingReveal: RevealRequest | null;
  /** Opens `path` with `text` as a tab, or shows its tab when it is open already. */
  openFile: (path: string, text: string) => void;
  /** The entry point of the file tree, the file search and terminal file links. */
  setOpenFile: (path: string | null, text: string | null) => void;
  /** Like `setOpenFile`, then moves the cursor to `line` (1-based) of that file. */
  openFileAt: (path: string, text: string, line: number, col?: number) => void;
  /** Answers false for a dirty tab (which stays); closes a clean one. */
  closeEditorTab: (path: string) => boolean;
  forceCloseEditorTab: (path: string) => void;
  setActiveEditorTab: (path: string) => void;
  updateTabContent: (path: string, text: string) => void;
  markTabSaved: (path: string, text: string) => void;
  /** The file changed on disk: a clean tab takes the new text; a dirty one keeps its edits. */
  reloadTabFromDisk: (path: string, text: string) => boolean;
  updateTabScroll: (path: string, pos: ScrollPos) => void;
  setCursorInfo: (info: CursorInfo | null) => void;
  closeAllEditorTabs: () => void;
  reorderEditorTabs: (from: number, to: number) => void;
  takeReveal: (path: string) => RevealRequest | null;
}

export function fileNameOf(path: string): string {
  const i = path.lastIndexOf('/');
  return i >= 0 ? path.slice(i + 1) : path;
}

export function languageOf(name: string): string {
  const i = name.lastIndexOf('.');
  return i >= 0 ? name.slice(i + 1) : '';
}

// Copying a large document into the store at every keystroke would hold up the
// drawing of the characters typed. The editor queues a reader of its text
// instead, and every action or caller that reads the live text flushes the queue
// first, so what the store holds when read is the editor's text. The first edit
// of a clean tab is copied as soon as its frame is drawn (the tab's dirty mark
// follows at once); while a dirty tab is being typed in, the copy waits for a
// pause in the typing, and for at most a second.
const pendingContent = new Map<string, () => string>();
let flushStore: ((path: string, text: string) => void) | null = null;
let isClean: ((path: string) => boolean) | null = null;
let pauseTimer: ReturnType<typeof setTimeout> | null = null;
let deadlineTimer: ReturnType<typeof setTimeout> | null = null;
let soonScheduled = false;

/** Typing in a dirty tab is copied once it has paused this long. */
export const COPY_PAUSE_MS = 250;
/** ...and at least this often while the typing goes on. */
export const COPY_MAX_DELAY_MS = 1000;

function clearTimers(): void {
  if (pauseTimer !== null) clearTimeout(pauseTimer);
  if (deadlineTimer !== null) clearTimeout(deadlineTimer);
  pauseTimer = null;
  deadlineTimer = null;
}

/** Queues the copy of a tab's live text; `read` gives the text at flush time. */
export function queueTabContent(path: string, read: () => string): void {
  pendingContent.set(path, read);
  if (isClean?.(path) ?? true) {
    if (soonScheduled) return;
    soonScheduled = true;
    afterPaint(flushTabContent);
    return;
  }
  if (pauseTimer !== null) clearTimeout(pauseTimer);
  pauseTimer = setTimeout(flushTabContent, COPY_PAUSE_MS);
  deadlineTimer ??= setTimeout(flushTabContent, COPY_MAX_DELAY_MS);
}

/** Copies every queued live text into the store now. */
export function flushTabContent(): void {
  soonScheduled = false;
  clearTimers();
  if (pendingContent.size === 0 || !flushStore) return;
  const queued = [...pendingContent];
  pendingContent.clear();
  for (const [path, read] of queued) flushStore(path, read());
}

export function isTabDirty(tab: EditorTab): boolean {
  return tab.content !== tab.savedContent;
}

// The shown tab's path and text, derived from the tab list; every action that
// changes either goes through here so the two never drift apart.
function shown(tabs: EditorTab[], active: string | null) {
  const tab = active === null ? undefined : tabs.find((t) => t.path === active);
  return {
    editorTabs: tabs,
    activeEditorTab: active,
    openFilePath: tab ? tab.path : null,
    openFileContent: tab ? tab.content : null,
  };
}

function patchTab(tabs: EditorTab[], path: string, patch: Partial<EditorTab>): EditorTab[] | null {
  const i = tabs.findIndex((t) => t.path === path);
  if (i < 0) return null;
  const next = tabs.slice();
  next[i] = { ...tabs[i], ...patch };
  return next;
}

export const createEditorSlice: SliceCreator<EditorSlice> = (set, get) => {
  flushStore = (path, text) => get().updateTabContent(path, text);
  isClean = (path) => {
    const tab = get().editorTabs.find((t) => t.path === path);
    return !tab || !isTabDirty(tab);
  };
  return {
    editorTabs: [],
    activeEditorTab: null,
    cursorInfo: null,
    openFilePath: null,
    openFileContent: null,
    pendingReveal: null,

    openFile: (path, text) => {
      const { editorTabs } = get();
      if (editorTabs.some((t) => t.path === path)) {
        set(shown(editorTabs, path));
        return;
      }
      const name = fileNameOf(path);
      const tab: EditorTab = { path, name, savedContent: text, content: text, language: languageOf(name) };
      set(shown([...editorTabs, tab], path));
      trackEvent('file_opened', { language: tab.language });
      if (editorTabs.length === 0) trackEvent('feature_used', { feature: 'editor' });
    },

    setOpenFile: (path, text) => {
      if (path !== null && text !== null) get().openFile(path, text);
    },

    openFileAt: (path, text, line, col) => {
      get().openFile(path, text);
      set({ pendingReveal: { path, line, col } });
    },

    closeEditorTab: (path) => {
      flushTabContent();
      const tab = get().editorTabs.find((t) => t.path === path);
      if (!tab) return true;
      if (isTabDirty(tab)) return false;
      get().forceCloseEditorTab(path);
      return true;
    },

    forceCloseEditorTab: (path) => {
      const { editorTabs, activeEditorTab, pendingReveal } = get();
      const i = editorTabs.findIndex((t) => t.path === path);
      if (i < 0) return;
      const rest = editorTabs.filter((_, j) => j !== i);
      let active = activeEditorTab;
      if (activeEditorTab === path) active = (rest[i] ?? rest[rest.length - 1])?.path ?? null;
      set({ ...shown(rest, active), pendingReveal: pendingReveal?.path === path ? null : pendingReveal });
    },

    setActiveEditorTab: (path) => {
      const { editorTabs } = get();
      if (editorTabs.some((t) => t.path === path)) set(shown(editorTabs, path));
    },

    updateTabContent: (path, text) => {
      const s = get();
      const tabs = patchTab(s.editorTabs, path, { content: text });
      if (tabs) set(shown(tabs, s.activeEditorTab));
    },

    markTabSaved: (path, text) => {
      const s = get();
      const tabs = patchTab(s.editorTabs, path, { savedContent: text });
      if (tabs) set(shown(tabs, s.activeEditorTab));
    },

    reloadTabFromDisk: (path, text) => {
      flushTabContent();
      const s = get();
      const tab = s.editorTabs.find((t) => t.path === path);
      if (!tab || isTabDirty(tab) || tab.savedContent === text) return false;
      const tabs = patchTab(s.editorTabs, path, { savedContent: text, content: text });
      if (tabs) set(shown(tabs, s.activeEditorTab));
      return true;
    },

    updateTabScroll: (path, pos) => {
      const s = get();
      const tabs = patchTab(s.editorTabs, path, { scrollPos: { top: pos.top, left: pos.left } });
      if (tabs) set({ editorTabs: tabs });
    },

    setCursorInfo: (info) => set({ cursorInfo: info }),

    closeAllEditorTabs: () => set({ ...shown([], null), pendingReveal: null }),

    reorderEditorTabs: (from, to) => {
      const { editorTabs } = get();
      if (from < 0 || from >= editorTabs.length || from === to) return;
      const next = editorTabs.slice();
      const [moved] = next.splice(from, 1);
      next.splice(Math.max(0, Math.min(to, next.length)), 0, moved);
      set({ editorTabs: next });
    },

    takeReveal: (path) => {
      const reveal = get().pendingReveal;
      if (!reveal || reveal.path !== path) return null;
      set({ pendingReveal: null });
      return reveal;
    },
  };
};
