import { Folder } from 'lucide-react';
import { useCallback, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { toast } from 'sonner';

import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from '@/shared/ui/context-menu';
import { Loader } from '@/shared/components/Loader';
import { uniformOffsets, useVisibleRange } from '@/shared/hooks/useVisibleRange';
import { t, type TranslationKey } from '@/shared/i18n';
import type { FileEntry } from '@/shared/lib/types';
import { useAppStore } from '@/store';

import { folderTree, openFileFromTree, selectOpenFilePath } from '../lib/fileTree';
import { visibleRows, type TreeRow as Row } from '../lib/treeModel';
import { TREE_ROW_HEIGHT, TreeRow } from './TreeRow';

async function copyText(text: string, done: TranslationKey, failed: TranslationKey): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    toast.success(t(done));
  } catch {
    toast.error(t(failed));
  }
}

function activate(row: Row): void {
  if (row.entry.isDir) void folderTree.toggle(row.entry.path);
  else void openFileFromTree(row.entry.path);
}

/** The project's file tree: folders first, read a level at a time as they are opened. */
export function FilesPanel() {
  const root = useAppStore((s) => s.fileTree);
  if (root.length === 0) {
    return (
      <div className="flex items-center gap-2 px-3 py-2 text-[11px] text-tv-text-tertiary" data-testid="tree-loading">
        <Loader size="sm" />
        {t('loading')}
      </div>
    );
  }
  return <FileTree root={root} />;
}

function FileTree({ root }: { root: readonly FileEntry[] }) {
  const openPath = useAppStore(selectOpenFilePath);
  const folders = useSyncExternalStore(folderTree.subscribe, folderTree.snapshot);
  const rows = useMemo(() => visibleRows(root, folders), [root, folders]);
  const offsets = useMemo(() => uniformOffsets(rows.length, TREE_ROW_HEIGHT), [rows.length]);
  const scrollRef = useRef<HTMLDivElement>(null);
  const { start, end } = useVisibleRange(scrollRef, offsets);
  const [menuRow, setMenuRow] = useState<Row | null>(null);
  const menuTarget = useRef<Row | null>(null);

  const onMenu = useCallback((row: Row) => {
    menuTarget.current = row;
    setMenuRow(row);
  }, []);

  return (
    <ContextMenu
      onOpenChange={(open) => {
        if (!open) menuTarget.current = null;
      }}
    >
      <ContextMenuTrigger
        asChild
        onContextMenu={(e) => {
          // Only an item has a menu; the blank space below the tree has none.
          if (!menuTarget.current) e.preventDefault();
        }}
      >
        <div
          ref={scrollRef}
          role="tree"
          aria-label={t('files')}
          className="relative h-full overflow-x-hidden overflow-y-auto"
          data-testid="file-tree"
        >
          <div className="relative" style={{ height: offsets[rows.length] }}>
            {rows.slice(start, end).map((row, i) => (
              <TreeRow
                key={row.entry.path}
                row={row}
                top={offsets[start + i]}
                selected={row.entry.path === openPath}
                onActivate={activate}
                onMenu={onMenu}
              />
            ))}
          </div>
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent data-testid="tree-menu">
        {menuRow?.entry.isDir && (
          <>
            <ContextMenuItem onSelect={() => void folderTree.toggle(menuRow.entry.path)}>
              <Folder />
              {t('openFolder')}
            </ContextMenuItem>
            <ContextMenuSeparator />
          </>
        )}
        {menuRow && (
          <>
            <ContextMenuItem onSelect={() => void copyText(menuRow.entry.path, 'pathCopied', 'failedToCopyPath')}>
              {t('copyPath')}
            </ContextMenuItem>
            <ContextMenuItem onSelect={() => void copyText(menuRow.entry.name, 'nameCopied', 'failedToCopyName')}>
              {t('copyName')}
            </ContextMenuItem>
          </>
        )}
      </ContextMenuContent>
    </ContextMenu>
  );
}
