// The state of the tree's folders for the open project, held outside any one
// component so the tree keeps its open folders when another panel is shown and
// follows changes on disk while it is out of sight.
import type { FileEntry } from '@/shared/lib/types';

import { openFoldersInSight, prune, UNREAD, withFolder, type Folders } from './treeModel';

export type ReadDir = (path: string) => Promise<FileEntry[]>;

export class FolderTree {
  private folders: Folders = new Map();
  private root: readonly FileEntry[] = [];
  private readonly listeners = new Set<() => void>();
  // The latest read of each folder; an older answer that arrives late is dropped.
  private readonly reads = new Map<string, number>();
  private nextRead = 0;

  constructor(
    private readonly readDir: ReadDir,
    private readonly onReadError: (error: unknown) => void,
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): Folders => this.folders;

  /** Takes a new root listing: folders whose entries are gone are forgotten. */
  setRoot(root: readonly FileEntry[]): void {
    this.root = root;
    this.update(prune(root, this.folders));
  }

  /** Forgets every folder (another project, or none). */
  reset(): void {
    this.reads.clear();
    this.update(new Map());
  }

  /**
   * What clicking a folder does: read its children the first time (the spinner
   * shows meanwhile; a failure leaves it read and empty), then open or close it.
   */
  async toggle(path: string): Promise<void> {
    const folder = this.folders.get(path) ?? UNREAD;
    if (folder.loading) return;
    if (folder.loaded) {
      const open = !folder.open;
      this.update(withFolder(this.folders, path, { open, stale: open ? false : folder.stale }));
      if (open && folder.stale) await this.reread(path);
      return;
    }
    this.update(withFolder(this.folders, path, { loading: true }));
    const token = this.startRead(path);
    let children: FileEntry[] = [];
    try {
      children = await this.readDir(path);
    } catch (e) {
      this.onReadError(e);
    }
    // The folder may have been dropped from the tree or read again meanwhile.
    if (this.reads.get(path) !== token || !this.folders.has(path)) return;
    this.reads.delete(path);
    this.update(
      prune(
        this.root,
        withFolder(this.folders, path, { children, loaded: true, loading: false, open: true, stale: false }),
      ),
    );
  }

  /**
   * After a change on disk: the open folders in sight are read again now, the
   * other folders read so far when they are next opened.
   */
  async refresh(): Promise<void> {
    const inSight = new Set(openFoldersInSight(this.root, this.folders));
    let next = this.folders;
    for (const [path, folder] of this.folders) {
      if (folder.loaded && !inSight.has(path) && !folder.stale) next = withFolder(next, path, { stale: true });
    }
    this.update(next);
    await Promise.all([...inSight].map((path) => this.reread(path)));
  }

  // Reads an already shown folder again without a spinner; on failure it keeps
  // what it showed, since the next change will try again.
  private async reread(path: string): Promise<void> {
    const token = this.startRead(path);
    let children: FileEntry[];
    try {
      children = await this.readDir(path);
    } catch {
      if (this.reads.get(path) === token) this.reads.delete(path);
      return;
    }
    if (this.reads.get(path) !== token || !this.folders.has(path)) return;
    this.reads.delete(path);
    this.update(prune(this.root, withFolder(this.folders, path, { children, stale: false })));
  }

  private startRead(path: string): number {
    const token = ++this.nextRead;
    this.reads.set(path, token);
    return token;
  }

  private update(next: Folders): void {
    if (next === this.folders) return;
    this.folders = next;
    for (const listener of [...this.listeners]) listener();
  }
}
