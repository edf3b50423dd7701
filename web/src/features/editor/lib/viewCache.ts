// One live editor view per open file, kept outside the store: a view holds its
// undo history, selection and scroll position while other tabs are shown.
// Only types are imported here, so the store and the page's first chunk do not
// pull in the editor library.
import type { Compartment } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

export interface ViewEntry {
  view: EditorView;
  langCompartment: Compartment;
  settingsCompartment: Compartment;
}

const cache = new Map<string, ViewEntry>();

export function getViewEntry(path: string): ViewEntry | undefined {
  return cache.get(path);
}

export function setViewEntry(path: string, entry: ViewEntry): void {
  cache.set(path, entry);
}

export function hasViewEntry(path: string): boolean {
  return cache.has(path);
}

export function destroyEditorView(path: string): void {
  const entry = cache.get(path);
  if (!entry) return;
  cache.delete(path);
  entry.view.destroy();
}

export function destroyAllEditorViews(): void {
  const entries = [...cache.values()];
  cache.clear();
  for (const entry of entries) entry.view.destroy();
}
