import { beforeEach, describe, expect, test, vi } from 'vitest';

import { useAppStore } from '@/store';

import { COPY_PAUSE_MS, flushTabContent, isTabDirty, queueTabContent } from './editorSlice';

const state = () => useAppStore.getState();
const paths = () => state().editorTabs.map((t) => t.path);
const tabOf = (path: string) => state().editorTabs.find((t) => t.path === path);

beforeEach(() => state().closeAllEditorTabs());

function openAll(...names: string[]) {
  for (const n of names) state().setOpenFile(`/p/${n}`, `text of ${n}`);
}

describe('opening files', () => {
  test('a new file appends a clean tab, shows it and names its language', () => {
    openAll('a.ts', 'Makefile', '.gitignore', 'B.TSX');
    expect(paths()).toEqual(['/p/a.ts', '/p/Makefile', '/p/.gitignore', '/p/B.TSX']);
    expect(state().editorTabs.map((t) => [t.name, t.language])).toEqual([
      ['a.ts', 'ts'],
      ['Makefile', ''],
      ['.gitignore', 'gitignore'],
      ['B.TSX', 'TSX'],
    ]);
    expect(state().openFilePath).toBe('/p/B.TSX');
    expect(state().openFileContent).toBe('text of B.TSX');
  });

  test('an empty file opens as an empty, clean tab; a missing path or text opens nothing', () => {
    state().setOpenFile('/p/empty', '');
    state().setOpenFile(null, 'x');
    state().setOpenFile('/p/x', null);
    expect(paths()).toEqual(['/p/empty']);
    expect(isTabDirty(tabOf('/p/empty')!)).toBe(false);
    expect(state().openFileContent).toBe('');
  });

  test('opening an open file shows its tab and keeps its edits; the text just read is dropped', () => {
    openAll('a', 'b');
    state().updateTabContent('/p/a', 'edited');
    state().setOpenFile('/p/a', 'from disk');
    expect(paths()).toEqual(['/p/a', '/p/b']);
    expect(tabOf('/p/a')).toMatchObject({ content: 'edited', savedContent: 'text of a' });
    expect(state().openFilePath).toBe('/p/a');
    expect(state().openFileContent).toBe('edited');
  });

  test('opening at a line leaves a reveal request that only its own editor takes once', () => {
    state().openFileAt('/p/a.ts', 'x\ny\nz', 3, 2);
    expect(state().takeReveal('/p/other')).toBeNull();
    expect(state().takeReveal('/p/a.ts')).toEqual({ path: '/p/a.ts', line: 3, col: 2 });
    expect(state().takeReveal('/p/a.ts')).toBeNull();
  });
});

describe('closing tabs', () => {
  test.each([
    // open, shown, closed, shown afterwards
    [['a', 'b', 'c'], 'b', 'b', 'c'], // the right neighbour takes its place
    [['a', 'b', 'c'], 'c', 'c', 'b'], // the last tab: the new last one
    [['a', 'b', 'c'], 'a', 'c', 'a'], // a hidden tab leaves the shown one alone
    [['a'], 'a', 'a', null],
    [['a', 'b'], 'a', 'zz', 'a'], // a path without a tab changes nothing
  ])('%j showing %s, close %s -> %s', (open, shown, closed, after) => {
    openAll(...open);
    state().setActiveEditorTab(`/p/${shown}`);
    expect(state().closeEditorTab(`/p/${closed}`)).toBe(true);
    expect(state().activeEditorTab).toBe(after && `/p/${after}`);
    expect(state().openFilePath).toBe(after && `/p/${after}`);
    expect(state().openFileContent).toBe(after && `text of ${after}`);
  });

  test('a dirty tab answers no and stays; force closing removes it', () => {
    openAll('a', 'b');
    state().updateTabContent('/p/b', 'changed');
    expect(state().closeEditorTab('/p/b')).toBe(false);
    expect(paths()).toEqual(['/p/a', '/p/b']);
    state().forceCloseEditorTab('/p/b');
    expect(paths()).toEqual(['/p/a']);
    expect(state().openFilePath).toBe('/p/a');
  });

  test('closing all tabs shows nothing and leaves the cursor report', () => {
    openAll('a', 'b');
    state().setCursorInfo({ line: 2, col: 3, selected: 0 });
    state().closeAllEditorTabs();
    expect(paths()).toEqual([]);
    expect(state().openFilePath).toBeNull();
    expect(state().openFileContent).toBeNull();
    expect(state().cursorInfo).toEqual({ line: 2, col: 3, selected: 0 });
  });
});

describe('dirty state and saving', () => {
  test.each([
    // edits in order, text marked saved (or none), dirty afterwards
    [['x'], null, true],
    [['x', 'text of a'], null, false], // edited back to the saved text
    [['x'], 'x', false],
    [['x', 'xy'], 'x', true], // typed while the write was under way
  ])('edits %j, saved %j -> dirty %s', (edits, saved, dirty) => {
    openAll('a');
    for (const text of edits.slice(0, 1)) state().updateTabContent('/p/a', text);
    if (saved !== null) state().markTabSaved('/p/a', saved);
    for (const text of edits.slice(1)) state().updateTabContent('/p/a', text);
    expect(isTabDirty(tabOf('/p/a')!)).toBe(dirty);
  });

  test('the shown text follows edits of the shown tab only', () => {
    openAll('a', 'b');
    state().updateTabContent('/p/a', 'hidden edit');
    expect(state().openFileContent).toBe('text of b');
    state().updateTabContent('/p/b', 'shown edit');
    expect(state().openFileContent).toBe('shown edit');
  });
});

describe('changes on disk', () => {
  test.each([
    // live text before, disk text, reloaded, live and saved text afterwards
    ['text of a', 'new', true, 'new', 'new'],
    ['text of a', 'text of a', false, 'text of a', 'text of a'],
    ['my edit', 'new', false, 'my edit', 'text of a'], // unsaved edits are never replaced
  ])('live %j, disk %j -> reloaded %s', (live, disk, reloaded, content, saved) => {
    openAll('a');
    state().updateTabContent('/p/a', live);
    expect(state().reloadTabFromDisk('/p/a', disk)).toBe(reloaded);
    expect(tabOf('/p/a')).toMatchObject({ content, savedContent: saved });
    expect(state().openFileContent).toBe(content);
  });

  test('an edit queued by the editor counts before the reload decides', () => {
    openAll('a');
    queueTabContent('/p/a', () => 'typed just now');
    expect(state().reloadTabFromDisk('/p/a', 'from disk')).toBe(false);
    expect(tabOf('/p/a')!.content).toBe('typed just now');
  });
});

describe('queued edits', () => {
  test('the copy reads the editor once, after the frame, and a flush makes it at once', () => {
    vi.useFakeTimers();
    try {
      openAll('a');
      const read = vi.fn(() => 'live');
      queueTabContent('/p/a', read);
      queueTabContent('/p/a', read);
      expect(read).not.toHaveBeenCalled();
      expect(state().openFileContent).toBe('text of a');
      vi.advanceTimersByTime(200);
      expect(read).toHaveBeenCalledTimes(1);
      expect(state().openFileContent).toBe('live');
      queueTabContent('/p/a', () => 'again');
      flushTabContent();
      expect(state().openFileContent).toBe('again');
    } finally {
      vi.useRealTimers();
    }
  });

  test('typing in a dirty tab is copied after a pause, and at least every second while it goes on', () => {
    vi.useFakeTimers();
    try {
      openAll('a');
      state().updateTabContent('/p/a', 'dirty');
      let n = 0;
      const read = vi.fn(() => `typed ${n}`);
      // Keys every 100 ms for two seconds: the copy is made each second, not each key.
      for (let t = 0; t < 2000; t += 100) {
        n++;
        queueTabContent('/p/a', read);
        vi.advanceTimersByTime(100);
      }
      expect(read).toHaveBeenCalledTimes(2);
      expect(state().openFileContent).toBe('typed 20');
      // The pause after the last key makes the last copy.
      n++;
      queueTabContent('/p/a', read);
      vi.advanceTimersByTime(COPY_PAUSE_MS - 1);
      expect(state().openFileContent).toBe('typed 20');
      vi.advanceTimersByTime(1);
      expect(state().openFileContent).toBe('typed 21');
      // A reader of the store never sees an older text than the editor's.
      queueTabContent('/p/a', () => 'newest');
      expect(state().closeEditorTab('/p/a')).toBe(false);
      expect(state().openFileContent).toBe('newest');
    } finally {
      vi.useRealTimers();
    }
  });

  test('a queued edit of a closed tab is dropped', () => {
    openAll('a', 'b');
    queueTabContent('/p/a', () => 'late');
    state().forceCloseEditorTab('/p/a');
    flushTabContent();
    expect(paths()).toEqual(['/p/b']);
  });
});

describe('reordering', () => {
  test.each([
    [0, 2, ['b', 'c', 'a']],
    [2, 0, ['c', 'a', 'b']],
    [1, 1, ['a', 'b', 'c']],
    [5, 0, ['a', 'b', 'c']],
  ])('from %i to %i -> %j', (from, to, order) => {
    openAll('a', 'b', 'c');
    state().reorderEditorTabs(from, to);
    expect(paths()).toEqual(order.map((n) => `/p/${n}`));
    expect(state().openFilePath).toBe('/p/c');
  });
});
