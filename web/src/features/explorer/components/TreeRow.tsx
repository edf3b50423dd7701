import { ChevronRight } from 'lucide-react';
import { memo } from 'react';

import { FileIcon } from '@/shared/components/icons';
import { Loader } from '@/shared/components/Loader';
import { cn } from '@/shared/lib/utils';

import type { TreeRow as Row } from '../lib/treeModel';

export const TREE_ROW_HEIGHT = 26;

/** One item of the file tree, drawn at its offset in the scrolling list. */
export const TreeRow = memo(function TreeRow({
  row,
  top,
  selected,
  onActivate,
  onMenu,
}: {
  row: Row;
  top: number;
  selected: boolean;
  onActivate: (row: Row) => void;
  onMenu: (row: Row) => void;
}) {
  const { entry, depth, open, loading } = row;
  return (
    <div
      role="treeitem"
      tabIndex={-1}
      aria-level={depth + 1}
      aria-expanded={entry.isDir ? open : undefined}
      aria-selected={selected}
      data-testid="tree-item"
      data-path={entry.path}
      data-dir={entry.isDir}
      title={entry.name}
      onClick={() => onActivate(row)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          onActivate(row);
        }
      }}
      onContextMenu={() => onMenu(row)}
      className={cn(
        'absolute right-0 left-0 flex cursor-pointer items-center gap-1.5 pr-2 text-[11px] select-none',
        selected ? 'bg-tv-accent/15 text-tv-text' : 'text-tv-text-secondary hover:bg-white/[0.04] hover:text-tv-text',
      )}
      style={{ top, height: TREE_ROW_HEIGHT, paddingLeft: 12 + 14 * depth }}
    >
      {entry.isDir ? (
        loading ? (
          <Loader size="sm" className="size-2.5 shrink-0" />
        ) : (
          <ChevronRight
            aria-hidden="true"
            className={cn('size-2.5 shrink-0 transition-transform duration-150', open && 'rotate-90')}
          />
        )
      ) : (
        <span aria-hidden="true" className="w-2.5 shrink-0" />
      )}
      <span className="flex shrink-0">
        <FileIcon name={entry.name} isDir={entry.isDir} />
      </span>
      <span className="truncate" data-testid="tree-item-name">
        {entry.name}
      </span>
    </div>
  );
});
