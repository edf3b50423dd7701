// The two Source Control lists as one column of rows, so a repository with
// thousands of changes draws only the rows in sight.
import type { StagedFile } from '@/shared/lib/types';

import type { ListKind } from './fileRows';

export const HEADER_HEIGHT = 24;
export const ROW_HEIGHT = 22;

export type ListItem =
  | { type: 'header'; list: ListKind; count: number; expanded: boolean }
  | { type: 'file'; list: ListKind; file: StagedFile };

/** Staged first, then the changes; a list without files has no header either. */
export function listItems(
  staged: readonly StagedFile[],
  changes: readonly StagedFile[],
  expanded: Record<ListKind, boolean>,
): ListItem[] {
  const items: ListItem[] = [];
  const add = (list: ListKind, files: readonly StagedFile[]) => {
    if (files.length === 0) return;
    items.push({ type: 'header', list, count: files.length, expanded: expanded[list] });
    if (expanded[list]) for (const file of files) items.push({ type: 'file', list, file });
  };
  add('staged', staged);
  add('changes', changes);
  return items;
}

export function itemOffsets(items: readonly ListItem[]): number[] {
  const offsets = new Array<number>(items.length + 1);
  offsets[0] = 0;
  for (let i = 0; i < items.length; i++)
    offsets[i + 1] = offsets[i] + (items[i].type === 'header' ? HEADER_HEIGHT : ROW_HEIGHT);
  return offsets;
}
