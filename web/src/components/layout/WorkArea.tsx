import { useRef, useState } from 'react';

import { paneOf, sidebarPanelOf } from '@/app/features';
import { TerminalPane } from '@/features/terminal/components/TerminalPane';
import { ErrorBoundary } from '@/shared/components/ErrorBoundary';
import { useSplitDrag, useVerticalSplit, usePointerDrag } from '@/shared/hooks/useDrag';
import { t } from '@/shared/i18n';
import type { PaneSlot } from '@/shared/lib/feature';
import { SidebarPanelsContext } from '@/shared/lib/sidebarPanels';
import { useAppStore } from '@/store';

import { Splitter } from './Splitter';

// A pane comes from the feature that fills its slot; until one does, the slot
// holds its place in the layout, inside its own error boundary.
function Pane({ slot }: { slot: PaneSlot }) {
  const View = paneOf(slot);
  return View ? <View /> : <div className="h-full w-full" data-pane={slot} />;
}

/** The work area with an open project: editor and terminal, preview, mentor, activity bar. */
export function WorkArea({ onShield }: { onShield: (on: boolean) => void }) {
  const previewOpen = useAppStore((s) => s.previewOpen);
  const splitRatio = useAppStore((s) => s.splitRatio);
  const editorSplitRatio = useAppStore((s) => s.editorSplitRatio);
  const setSplitRatio = useAppStore((s) => s.setSplitRatio);
  const setEditorSplitRatio = useAppStore((s) => s.setEditorSplitRatio);
  const setPanelDragging = useAppStore((s) => s.setPanelDragging);
  const hasEditor = useAppStore((s) => s.editorTabs.length > 0);
  const mentorOpen = useAppStore((s) => s.mentorOpen);
  const mentorWidth = useAppStore((s) => s.mentorWidth);
  const setMentorWidth = useAppStore((s) => s.setMentorWidth);

  const panesRef = useRef<HTMLDivElement>(null);
  const columnRef = useRef<HTMLDivElement>(null);
  const mentorStart = useRef<{ x: number; width: number } | null>(null);
  const [, force] = useState(0);

  const preview = useSplitDrag(panesRef, setSplitRatio, {
    onStart: () => {
      onShield(true);
      if (useAppStore.getState().previewOpen) setPanelDragging(true);
    },
    onEnd: () => {
      onShield(false);
      if (useAppStore.getState().panelDragging) setPanelDragging(false);
    },
  });
  // Every splitter raises the shield, so an embedded view under the pointer
  // (the editor, a terminal) cannot take the drag's moves or its release.
  const vertical = useVerticalSplit(columnRef, setEditorSplitRatio, {
    onStart: () => onShield(true),
    onEnd: () => onShield(false),
  });
  const mentor = usePointerDrag(
    'x',
    (e) => {
      const start = mentorStart.current;
      if (start) setMentorWidth(start.width + (start.x - e.clientX));
    },
    {
      onStart: (e) => {
        mentorStart.current = { x: e.clientX, width: useAppStore.getState().mentorWidth };
        onShield(true);
        force((n) => n + 1);
      },
      onEnd: () => {
        mentorStart.current = null;
        onShield(false);
      },
    },
  );

  return (
    <>
      <div
        ref={panesRef}
        className="flex min-w-0 flex-1"
        data-testid="work-panes"
        style={preview.dragging ? { cursor: 'col-resize' } : undefined}
      >
        <div
          ref={columnRef}
          className="flex min-w-0 flex-col"
          style={{ width: previewOpen ? `${splitRatio * 100}%` : '100%' }}
        >
          {hasEditor && (
            <>
              <div className="min-h-0" style={{ height: `${editorSplitRatio * 100}%` }}>
                <ErrorBoundary name="editor" fallbackTitle={t('editorError')}>
                  <Pane slot="editor" />
                </ErrorBoundary>
              </div>
              <Splitter orientation="horizontal" dragging={vertical.dragging} onMouseDown={vertical.start} label="editor" />
            </>
          )}
          <div className="min-h-0 flex-1">
            <ErrorBoundary name="terminal" fallbackTitle={t('terminalError')}>
              <TerminalPane />
            </ErrorBoundary>
          </div>
        </div>
        {previewOpen && (
          <>
            <Splitter orientation="vertical" dragging={preview.dragging} onMouseDown={preview.start} label="preview" />
            <div className="min-w-0 flex-1">
              <ErrorBoundary name="preview" fallbackTitle={t('previewError')}>
                <Pane slot="preview" />
              </ErrorBoundary>
            </div>
          </>
        )}
      </div>
      {mentorOpen && (
        <>
          <Splitter orientation="vertical" dragging={mentor.dragging} onMouseDown={mentor.start} label="mentor" />
          <div className="shrink-0 border-l border-white/[0.06]" style={{ width: mentorWidth }}>
            <ErrorBoundary name="mentor" fallbackTitle={t('mentorTitle')}>
              <Pane slot="mentor" />
            </ErrorBoundary>
          </div>
        </>
      )}
      {/* The side panel slides out of the activity bar, so the slot takes its content's width. */}
      <div className="flex min-w-10 shrink-0">
        <ErrorBoundary name="explorer" fallbackTitle={t('fileTreeError')}>
          <SidebarPanelsContext.Provider value={sidebarPanelOf}>
            <Pane slot="sidebar" />
          </SidebarPanelsContext.Provider>
        </ErrorBoundary>
      </div>
    </>
  );
}
