import { createElement, lazy, Suspense, useRef } from 'react';

import { listen } from '@/shared/lib/bridge';
import { subscribeAll, type Feature } from '@/shared/lib/feature';
import { useAppStore } from '@/store';

import { EditorStatusBar } from './components/EditorStatusBar';
import { reloadCleanTabs } from './lib/diskSync';
import { installEditorKeys } from './lib/pageKeys';
import { destroyAllEditorViews } from './lib/viewCache';

// The code editor and its language modes are chunks of their own, fetched when
// the first file is opened.
const LazyEditorPanel = lazy(() => import('./components/EditorPanel'));

function EditorPane() {
  return createElement(Suspense, { fallback: null }, createElement(LazyEditorPanel));
}

// The file search (and its palette widget) is fetched the first time it opens.
const LazyFileSearch = lazy(() => import('./components/FileSearch').then((m) => ({ default: m.FileSearch })));

function FileSearchDialog() {
  const open = useAppStore((s) => s.fileSearchOpen);
  const used = useRef(false);
  if (open) used.current = true;
  return used.current ? createElement(Suspense, { fallback: null }, createElement(LazyFileSearch)) : null;
}

// Every tab closes without asking when the project changes.
function resetEditor(): void {
  useAppStore.getState().closeAllEditorTabs();
  destroyAllEditorViews();
}

export const editorFeature: Feature = {
  id: 'editor',
  subscribe: () =>
    subscribeAll([listen('fs-changed', () => void reloadCleanTabs()), Promise.resolve(installEditorKeys())]),
  onProjectOpen: resetEditor,
  onProjectClose: resetEditor,
  panes: { editor: EditorPane, statusBar: EditorStatusBar },
  dialogs: [FileSearchDialog],
};
