import type { EditorView } from '@codemirror/view';
import { useEffect, useLayoutEffect, useRef } from 'react';

import { useAppStore } from '@/store';

import { createEditorView, cursorOf, settingsExtensions, type ViewCallbacks } from '../lib/createView';
import { goToLine } from '../lib/search';
import { getViewEntry } from '../lib/viewCache';
import { queueTabContent } from '../store/editorSlice';

const callbacks: ViewCallbacks = {
  onDocChanged: (path: string, view: EditorView) => queueTabContent(path, () => view.state.doc.toString()),
  onCursor: (info) => useAppStore.getState().setCursorInfo(info),
};

/** Puts the cached editor view of `path` on the screen (creating it the first time). */
export function CodeEditor({ path }: { path: string }) {
  const hostRef = useRef<HTMLDivElement>(null);
  const showLineNumbers = useAppStore((s) => s.settings.showLineNumbers);
  const wordWrap = useAppStore((s) => s.settings.wordWrap);
  const tabSize = useAppStore((s) => s.settings.tabSize);
  const pendingReveal = useAppStore((s) => s.pendingReveal);

  // Before the browser paints: the pane's first frame already shows the text,
  // instead of an empty pane and the text a frame later.
  useLayoutEffect(() => {
    const host = hostRef.current;
    const store = useAppStore.getState();
    const tab = store.editorTabs.find((x) => x.path === path);
    if (!host || !tab) return;
    const entry = getViewEntry(path) ?? createEditorView(path, tab.content, tab.language, store.settings, callbacks);
    const { view } = entry;
    host.appendChild(view.dom);
    if (tab.scrollPos) {
      view.scrollDOM.scrollTop = tab.scrollPos.top;
      view.scrollDOM.scrollLeft = tab.scrollPos.left;
    }
    view.requestMeasure();
    view.focus();
    store.setCursorInfo(cursorOf(view.state));
    return () => {
      // Taken off the screen, not destroyed: the view keeps its history and selection.
      if (getViewEntry(path) === entry) {
        useAppStore
          .getState()
          .updateTabScroll(path, { top: view.scrollDOM.scrollTop, left: view.scrollDOM.scrollLeft });
      }
      if (view.dom.parentNode === host) host.removeChild(view.dom);
    };
  }, [path]);

  useEffect(() => {
    const entry = getViewEntry(path);
    entry?.view.dispatch({
      effects: entry.settingsCompartment.reconfigure(settingsExtensions({ showLineNumbers, wordWrap, tabSize })),
    });
  }, [path, showLineNumbers, wordWrap, tabSize]);

  useEffect(() => {
    if (!pendingReveal || pendingReveal.path !== path) return;
    const reveal = useAppStore.getState().takeReveal(path);
    const entry = getViewEntry(path);
    if (reveal && entry) {
      goToLine(entry.view, reveal.line, reveal.col);
      entry.view.focus();
    }
  }, [path, pendingReveal]);

  // Contained: the size of the editor's box never depends on its text, so a
  // keystroke lays out the editor alone instead of the whole page around it.
  return (
    <div
      ref={hostRef}
      className="h-full w-full overflow-hidden"
      style={{ contain: 'strict' }}
      data-testid="code-editor"
      data-path={path}
    />
  );
}
