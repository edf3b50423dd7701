import { createElement, lazy, Suspense } from 'react';

import { listen } from '@/shared/lib/bridge';
import { subscribeAll, type Feature } from '@/shared/lib/feature';
import { useAppStore } from '@/store';

import { EditorStatusBar } from './components/EditorStatusBar';
import { FileSearch } from './components/FileSearch';
import { reloadCleanTabs } from './lib/diskSync';
import { installEditorKeys } from './lib/pageKeys';
import { destroyAllEditorViews } from './lib/viewCache';

// The code editor and its language modes are chunks of their own, fetched when
// the first file is opened.
const LazyEditorPanel = lazy(() => import('./components/EditorPanel'));

function EditorPane() {
  return createElement(Suspense, { fallback: null }, createElement(LazyEditorPanel));
}

// Every tab closes without asking when the project changes.
function resetEditor(): void {
  useAppStore.getState().closeAllEditorTabs();
  destroyAllEditorViews();
}

export const editorFeature: Feature = {
  id: 'editor',
  subscribe: () =>
    subscribeAll([
      listen('fs-changed', () => void reloadCleanTabs()),
      Promise.resolve(installEditorKeys()),
    ]),
  onProjectOpen: resetEditor,
  onProjectClose: resetEditor,
  panes: { editor: EditorPane, statusBar: EditorStatusBar },
  dialogs: [FileSearch],
};
