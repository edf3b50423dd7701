// The file tree as data: which folders are open, what was read of each, and the
// rows that follow from that. Items are matched to entries by path, so a folder
// keeps its state across a reload for as long as its entry stays in its parent's
// listing; one that drops out is forgotten and comes back closed and unread.
import type { FileEntry } from '@/shared/lib/types';

export interface FolderState {
  open: boolean;
  /** Children were read once (also when reading failed: the list is then empty). */
  loaded: boolean;
  loading: boolean;
  children: readonly FileEntry[];
  /** The disk changed while the folder was out of sight: read it again when it is next shown. */
  stale: boolean;
}

export type Folders = ReadonlyMap<string, FolderState>;

export const UNREAD: FolderState = { open: false, loaded: false, loading: false, children: [], stale: false };

export interface TreeRow {
  entry: FileEntry;
  depth: number;
  open: boolean;
  loading: boolean;
}

/** The rows in drawing order: every root entry, and under each open folder its children. */
export function visibleRows(root: readonly FileEntry[], folders: Folders): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (entries: readonly FileEntry[], depth: number) => {
    for (const entry of entries) {
      const folder = entry.isDir ? folders.get(entry.path) : undefined;
      rows.push({ entry, depth, open: folder?.open ?? false, loading: folder?.loading ?? false });
      if (folder?.open) walk(folder.children, depth + 1);
    }
  };
  walk(root, 0);
  return rows;
}

/**
 * Forgets the folders no longer reachable from the root listing through the
 * listings read so far. Gives `folders` itself when nothing was dropped.
 */
export function prune(root: readonly FileEntry[], folders: Folders): Folders {
  if (folders.size === 0) return folders;
  const kept = new Map<string, FolderState>();
  const walk = (entries: readonly FileEntry[]) => {
    for (const entry of entries) {
      if (!entry.isDir || kept.has(entry.path)) continue;
      const folder = folders.get(entry.path);
      if (!folder) continue;
      kept.set(entry.path, folder);
      walk(folder.children);
    }
  };
  walk(root);
  return kept.size === folders.size ? folders : kept;
}

/** The open folders the user can see now: open, read, and under open folders only. */
export function openFoldersInSight(root: readonly FileEntry[], folders: Folders): string[] {
  const paths: string[] = [];
  const walk = (entries: readonly FileEntry[]) => {
    for (const entry of entries) {
      const folder = entry.isDir ? folders.get(entry.path) : undefined;
      if (!folder?.open || !folder.loaded) continue;
      paths.push(entry.path);
      walk(folder.children);
    }
  };
  walk(root);
  return paths;
}

/** A copy of `folders` with `path` changed by `patch` (from the unread state when it has none). */
export function withFolder(folders: Folders, path: string, patch: Partial<FolderState>): Folders {
  const next = new Map(folders);
  next.set(path, { ...(folders.get(path) ?? UNREAD), ...patch });
  return next;
}
