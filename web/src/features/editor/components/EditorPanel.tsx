// The editor pane: tab row, breadcrumb, the shown tab's editor with the find and
// go-to-line overlays, and the unsaved-changes dialog.
import { useCallback, useEffect, useRef, useState } from 'react';

import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';

import { isModKey } from '../lib/keys';
import { writeTab } from '../lib/save';
import {
  clearSearch,
  goToLine,
  lineFromText,
  moveMatch,
  replaceMatch,
  runSearch,
  selectedText,
  type MatchState,
  type SearchParams,
} from '../lib/search';
import { destroyEditorView, getViewEntry } from '../lib/viewCache';
import { flushTabContent } from '../store/editorSlice';
import { CodeEditor } from './CodeEditor';
import { EditorBreadcrumb } from './EditorBreadcrumb';
import { EditorTabBar } from './EditorTabBar';
import { FindReplacePanel } from './FindReplacePanel';
import { GoToLineDialog } from './GoToLineDialog';
import { UnsavedDialog } from './UnsavedDialog';

interface FindState {
  open: boolean;
  showReplace: boolean;
  initial: { query: string };
}

function shownView() {
  const path = useAppStore.getState().activeEditorTab;
  return path ? getViewEntry(path)?.view : undefined;
}

export default function EditorPanel() {
  const tabs = useAppStore((s) => s.editorTabs);
  const active = useAppStore((s) => s.activeEditorTab);
  const [pendingClose, setPendingClose] = useState<string | null>(null);
  const [find, setFind] = useState<FindState>({ open: false, showReplace: false, initial: { query: '' } });
  const [matches, setMatches] = useState<MatchState>({ count: 0, current: 0 });
  const matchesRef = useRef(matches);
  const [gotoOpen, setGotoOpen] = useState(false);
  const activeTab = tabs.find((x) => x.path === active);

  const closeTab = useCallback((path: string) => {
    if (useAppStore.getState().closeEditorTab(path)) destroyEditorView(path);
    else setPendingClose(path);
  }, []);

  const forceClose = (path: string) => {
    useAppStore.getState().forceCloseEditorTab(path);
    destroyEditorView(path);
  };

  const saveAndClose = async (path: string) => {
    setPendingClose(null);
    flushTabContent();
    const tab = useAppStore.getState().editorTabs.find((x) => x.path === path);
    if (!tab) return;
    if (await writeTab(path, tab.content)) forceClose(path);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const replace = isModKey(e, 'KeyH');
      if (isModKey(e, 'KeyF') || replace) {
        e.preventDefault();
        const view = shownView();
        setFind({ open: true, showReplace: replace, initial: { query: view ? selectedText(view) : '' } });
      } else if (isModKey(e, 'KeyG')) {
        e.preventDefault();
        setGotoOpen(true);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const withView = (fn: (view: NonNullable<ReturnType<typeof shownView>>) => void) => {
    const view = shownView();
    if (view) fn(view);
  };

  const searchWith = (fn: (view: NonNullable<ReturnType<typeof shownView>>, previous: MatchState) => MatchState) =>
    withView((view) => {
      matchesRef.current = fn(view, matchesRef.current);
      setMatches(matchesRef.current);
    });

  const closeFind = () => {
    setFind((f) => ({ ...f, open: false }));
    withView((view) => {
      clearSearch(view);
      view.focus();
    });
  };

  if (tabs.length === 0) return null;
  const lines = activeTab ? (getViewEntry(activeTab.path)?.view.state.doc.lines ?? 1) : 1;

  return (
    <div className="flex h-full w-full flex-col bg-[var(--bg-base-solid)]" data-testid="editor-panel">
      <EditorTabBar onClose={closeTab} />
      {activeTab && <EditorBreadcrumb path={activeTab.path} />}
      <div className="relative min-h-0 flex-1">
        {activeTab ? (
          <CodeEditor key={activeTab.path} path={activeTab.path} />
        ) : (
          <div className="flex h-full items-center justify-center text-xs text-[var(--text-tertiary)]">
            {t('noOpenFiles')}
          </div>
        )}
        <FindReplacePanel
          open={find.open}
          showReplace={find.showReplace}
          initial={find.initial}
          matches={matches}
          onSearch={(params: SearchParams) => searchWith((view) => runSearch(view, params))}
          onMove={(direction) => searchWith((view, m) => moveMatch(view, direction, m))}
          onReplace={(params, all) => searchWith((view) => replaceMatch(view, params, all))}
          onClose={closeFind}
        />
        <GoToLineDialog
          open={gotoOpen}
          lines={lines}
          onGo={(text) =>
            withView((view) => {
              const line = lineFromText(text, view.state.doc.lines);
              if (line === null) return;
              goToLine(view, line);
              view.focus();
              setGotoOpen(false);
            })
          }
          onClose={() => {
            setGotoOpen(false);
            withView((view) => view.focus());
          }}
        />
      </div>
      <UnsavedDialog
        path={pendingClose}
        onCancel={() => setPendingClose(null)}
        onDiscard={() => {
          if (pendingClose) forceClose(pendingClose);
          setPendingClose(null);
        }}
        onSave={() => pendingClose && void saveAndClose(pendingClose)}
      />
    </div>
  );
}
