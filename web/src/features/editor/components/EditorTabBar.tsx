import { X } from 'lucide-react';
import { useState } from 'react';

import { WithTooltip } from '@/shared/ui/tooltip';
import { FileIcon } from '@/shared/components/icons';
import { t } from '@/shared/i18n';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { isTabDirty } from '../store/editorSlice';

export function EditorTabBar({ onClose }: { onClose: (path: string) => void }) {
  const tabs = useAppStore((s) => s.editorTabs);
  const active = useAppStore((s) => s.activeEditorTab);
  const setActive = useAppStore((s) => s.setActiveEditorTab);
  const reorder = useAppStore((s) => s.reorderEditorTabs);
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const [dragOver, setDragOver] = useState<number | null>(null);

  return (
    <div
      role="tablist"
      data-testid="editor-tabs"
      className="flex h-9 shrink-0 overflow-x-auto overflow-y-hidden border-b border-[var(--border-subtle)] [&::-webkit-scrollbar]:hidden"
      // The row has no visible scroll bar: the wheel scrolls it sideways.
      onWheel={(e) => {
        if (e.deltaY !== 0 && e.deltaX === 0) e.currentTarget.scrollLeft += e.deltaY;
      }}
    >
      {tabs.map((tab, i) => {
        const dirty = isTabDirty(tab);
        const shown = tab.path === active;
        return (
          <div
            key={tab.path}
            role="tab"
            aria-selected={shown}
            data-testid="editor-tab"
            data-path={tab.path}
            data-dirty={dirty}
            draggable
            onClick={() => setActive(tab.path)}
            onDragStart={(e) => {
              setDragFrom(i);
              e.dataTransfer.effectAllowed = 'move';
              e.dataTransfer.setData('text/plain', tab.path);
            }}
            onDragOver={(e) => {
              if (dragFrom === null) return;
              e.preventDefault();
              setDragOver(i);
            }}
            onDragLeave={() => setDragOver((o) => (o === i ? null : o))}
            onDrop={(e) => {
              e.preventDefault();
              if (dragFrom !== null && dragFrom !== i) reorder(dragFrom, i);
              setDragFrom(null);
              setDragOver(null);
            }}
            onDragEnd={() => {
              setDragFrom(null);
              setDragOver(null);
            }}
            className={cn(
              'group relative flex max-w-[180px] min-w-[100px] shrink-0 cursor-pointer items-center gap-1.5 border-r border-[var(--border-subtle)] pr-1.5 pl-3 select-none',
              shown
                ? 'bg-[var(--bg-surface)] text-[var(--text-primary)]'
                : 'text-[var(--text-tertiary)] hover:text-[var(--text-secondary)]',
            )}
          >
            {dragOver === i && dragFrom !== i && (
              <span
                className="absolute top-0 bottom-0 left-0 w-px bg-[var(--talvu-accent)]"
                data-testid="drop-marker"
              />
            )}
            <FileIcon name={tab.name} isDir={false} />
            <span className="min-w-0 flex-1 truncate text-[11px] font-medium" data-testid="editor-tab-name">
              {tab.name}
            </span>
            <WithTooltip label={dirty ? t('unsavedChanges') : t('closeTab')}>
              <button
                type="button"
                aria-label={dirty ? 'unsaved changes' : 'close tab'}
                data-testid="editor-tab-close"
                onClick={(e) => {
                  e.stopPropagation();
                  onClose(tab.path);
                }}
                className={cn(
                  'flex size-4 shrink-0 items-center justify-center rounded hover:bg-white/[0.08]',
                  !dirty && 'opacity-0 group-hover:opacity-100 focus-visible:opacity-100',
                )}
              >
                {dirty ? (
                  <span className="size-2 rounded-full bg-[var(--talvu-accent)]" data-testid="dirty-dot" />
                ) : (
                  <X className="size-3" />
                )}
              </button>
            </WithTooltip>
          </div>
        );
      })}
    </div>
  );
}
