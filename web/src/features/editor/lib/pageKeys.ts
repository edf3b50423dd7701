// The editor's page-wide keys. They listen in the bubbling phase, so a key that
// the focused terminal turns into a control character (and stops) never gets
// here, and a key a dialog used to close itself is left alone.
import { useAppStore } from '@/store';

import { isModKey, isTextTarget } from './keys';
import { saveActiveEditorTab } from './save';
import { destroyEditorView } from './viewCache';

function onKeyDown(e: KeyboardEvent): void {
  if (isModKey(e, 'KeyS')) {
    e.preventDefault();
    void saveActiveEditorTab();
    return;
  }
  if (isModKey(e, 'KeyP')) {
    e.preventDefault();
    const s = useAppStore.getState();
    if (s.projectPath) s.toggleFileSearch();
    return;
  }
  if (e.key === 'Escape' && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey) {
    if (e.defaultPrevented || isTextTarget(e.target)) return;
    const s = useAppStore.getState();
    const path = s.activeEditorTab;
    if (path && s.closeEditorTab(path)) destroyEditorView(path);
  }
}

/** Installs the keys; returns their removal. */
export function installEditorKeys(): () => void {
  window.addEventListener('keydown', onKeyDown);
  return () => window.removeEventListener('keydown', onKeyDown);
}
