import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, test, vi } from 'vitest';

import { TooltipProvider } from '@/shared/ui/tooltip';
import type { FileEntry } from '@/shared/lib/types';
import { SidebarPanelsContext } from '@/shared/lib/sidebarPanels';
import { useAppStore } from '@/store';
import { installFakeShell, removeFakeShell, type FakeShell } from '@/test/fakeShell';

import { chooseSidebarTab } from './components/ActivityBar';
import { FilesPanel } from './components/FilesPanel';
import { ProjectOverview } from './components/ProjectOverview';
import { Sidebar } from './components/Sidebar';
import { folderTree } from './lib/fileTree';
import { FolderTree } from './lib/folderTree';
import { barPercent, formatSize } from './lib/overview';
import { openFoldersInSight, prune, UNREAD, visibleRows, withFolder, type Folders } from './lib/treeModel';

const dir = (path: string): FileEntry => ({ name: path.slice(path.lastIndexOf('/') + 1), path, isDir: true });
const file = (path: string): FileEntry => ({ name: path.slice(path.lastIndexOf('/') + 1), path, isDir: false });
const folders = (entries: Record<string, Partial<typeof UNREAD>>): Folders =>
  new Map(Object.entries(entries).map(([path, f]) => [path, { ...UNREAD, loaded: true, ...f }]));

const initial = useAppStore.getState();
const flush = () => act(async () => {});

describe('tree model', () => {
  const root = [dir('/p/src'), dir('/p/test'), file('/p/README')];
  const state = folders({
    '/p/src': { open: true, children: [dir('/p/src/lib'), file('/p/src/main.ts')] },
    '/p/src/lib': { open: false, children: [file('/p/src/lib/a.ts')] },
    '/p/test': { open: false, children: [file('/p/test/t.ts')] },
  });

  it('lists open folders’ children under them, one level deeper, in listing order', () => {
    expect(visibleRows(root, state).map((r) => `${r.depth}:${r.entry.name}:${r.open}`)).toEqual([
      '0:src:true',
      '1:lib:false',
      '1:main.ts:false',
      '0:test:false',
      '0:README:false',
    ]);
  });

  test.each([
    ['nothing gone keeps the very same state', root, ['/p/src', '/p/src/lib', '/p/test']],
    ['a folder gone takes its subfolders along', [dir('/p/test'), file('/p/README')], ['/p/test']],
    ['a folder that became a file is forgotten', [file('/p/src'), dir('/p/test')], ['/p/test']],
    ['an empty listing forgets everything', [], []],
  ])('prune: %s', (_name, listing, kept) => {
    const pruned = prune(listing, state);
    expect([...pruned.keys()].sort()).toEqual(kept);
    if (kept.length === state.size) expect(pruned).toBe(state);
  });

  it('only open folders under open folders are in sight', () => {
    const nested = withFolder(withFolder(state, '/p/src/lib', { open: true }), '/p/test', { open: true });
    expect(openFoldersInSight(root, nested)).toEqual(['/p/src', '/p/src/lib', '/p/test']);
    const parentClosed = withFolder(nested, '/p/src', { open: false });
    expect(openFoldersInSight(root, parentClosed)).toEqual(['/p/test']);
  });
});

describe('folder tree', () => {
  function setup(listings: Record<string, FileEntry[] | Error>) {
    const reads: string[] = [];
    const errors: unknown[] = [];
    const pending: Array<() => void> = [];
    let hold = false;
    const tree = new FolderTree(
      (path) => {
        reads.push(path);
        const answer = () => {
          const l = listings[path];
          return l instanceof Error ? Promise.reject(l.message) : Promise.resolve(l ?? []);
        };
        if (!hold) return answer();
        return new Promise((resolve, reject) => pending.push(() => answer().then(resolve, reject)));
      },
      (e) => errors.push(e),
    );
    return {
      tree,
      reads,
      errors,
      hold: (on: boolean) => (hold = on),
      release: () => pending.splice(0).forEach((go) => go()),
      state: (path: string) => tree.snapshot().get(path),
    };
  }

  it('reads a folder once: open shows its children, closing and opening again shows the kept ones', async () => {
    const t = setup({ '/p/src': [file('/p/src/a.ts')] });
    t.tree.setRoot([dir('/p/src')]);
    t.hold(true);
    const opening = t.tree.toggle('/p/src');
    expect(t.state('/p/src')).toMatchObject({ loading: true, open: false });
    await t.tree.toggle('/p/src'); // a second click while it loads does nothing
    t.release();
    await opening;
    expect(t.state('/p/src')).toMatchObject({ loading: false, loaded: true, open: true });
    expect(t.state('/p/src')?.children.map((c) => c.name)).toEqual(['a.ts']);
    await t.tree.toggle('/p/src');
    await t.tree.toggle('/p/src');
    expect(t.state('/p/src')?.open).toBe(true);
    expect(t.reads).toEqual(['/p/src']);
  });

  it('a folder that cannot be read reports it, opens empty and is not read again', async () => {
    const t = setup({ '/p/locked': new Error('IO error: Permission denied') });
    t.tree.setRoot([dir('/p/locked')]);
    await t.tree.toggle('/p/locked');
    expect(t.errors).toEqual(['IO error: Permission denied']);
    expect(t.state('/p/locked')).toMatchObject({ loaded: true, open: true, children: [] });
    await t.tree.toggle('/p/locked');
    await t.tree.toggle('/p/locked');
    expect(t.reads).toEqual(['/p/locked']);
  });

  it('after a change on disk: open folders in sight are read again, the others when next opened', async () => {
    const listings: Record<string, FileEntry[]> = {
      '/p/src': [dir('/p/src/lib'), file('/p/src/a.ts')],
      '/p/src/lib': [file('/p/src/lib/x.ts')],
      '/p/test': [file('/p/test/t.ts')],
    };
    const t = setup(listings);
    t.tree.setRoot([dir('/p/src'), dir('/p/test')]);
    await t.tree.toggle('/p/src');
    await t.tree.toggle('/p/src/lib');
    await t.tree.toggle('/p/test');
    await t.tree.toggle('/p/test'); // read, then closed
    t.reads.length = 0;

    listings['/p/src'] = [file('/p/src/a.ts'), file('/p/src/b.ts')]; // lib removed, b.ts created
    listings['/p/test'] = [file('/p/test/t.ts'), file('/p/test/u.ts')];
    await t.tree.refresh();
    expect(t.reads.sort()).toEqual(['/p/src', '/p/src/lib']);
    expect(t.state('/p/src')?.children.map((c) => c.name)).toEqual(['a.ts', 'b.ts']);
    expect(t.state('/p/src/lib')).toBeUndefined(); // gone with its entry
    expect(t.state('/p/test')?.stale).toBe(true);

    t.reads.length = 0;
    await t.tree.toggle('/p/test');
    expect(t.state('/p/test')).toMatchObject({ open: true, stale: false });
    expect(t.state('/p/test')?.children.map((c) => c.name)).toEqual(['t.ts', 'u.ts']);
    expect(t.reads).toEqual(['/p/test']);
  });

  it('an answer that arrives after the project changed is dropped', async () => {
    const t = setup({ '/p/src': [file('/p/src/a.ts')] });
    t.tree.setRoot([dir('/p/src')]);
    t.hold(true);
    const opening = t.tree.toggle('/p/src');
    t.tree.reset();
    t.release();
    await opening;
    expect(t.tree.snapshot().size).toBe(0);
  });

  it('a root reload keeps the open folders still listed and forgets the rest', async () => {
    const t = setup({ '/p/a': [file('/p/a/1')], '/p/b': [file('/p/b/2')] });
    t.tree.setRoot([dir('/p/a'), dir('/p/b')]);
    await t.tree.toggle('/p/a');
    await t.tree.toggle('/p/b');
    t.tree.setRoot([dir('/p/a'), dir('/p/c')]);
    expect([...t.tree.snapshot().keys()]).toEqual(['/p/a']);
    t.tree.setRoot([dir('/p/a'), dir('/p/b')]);
    expect(t.state('/p/b')).toBeUndefined(); // comes back closed and unread
  });
});

test.each([
  [0, '0 B'],
  [1023, '1023 B'],
  [1024, '1.0 KB'],
  [1536, '1.5 KB'],
  [1048575, '1024.0 KB'],
  [1048576, '1.0 MB'],
  [5 * 1048576 + 104858, '5.1 MB'],
])('%d bytes read as %s', (bytes, text) => expect(formatSize(bytes)).toBe(text));

test.each([
  [50, 50, 100],
  [25, 100, 25],
  [1, 100, 8],
  [0, 0, 8],
])('an extension of %d against %d fills %d %%', (count, first, percent) =>
  expect(barPercent(count, first)).toBe(percent),
);

describe('side panel', () => {
  beforeEach(() => useAppStore.setState(initial, true));
  afterEach(() => cleanup());

  test.each([
    ['closed, files chosen, click files', false, 'files', 'files', true, 'files'],
    ['open on files, click files', true, 'files', 'files', false, 'files'],
    ['open on files, click git', true, 'files', 'git', true, 'git'],
    ['closed on git, click project', false, 'git', 'project', true, 'project'],
  ] as const)('%s', (_name, open, tab, clicked, openAfter, tabAfter) => {
    useAppStore.setState({ sidebarOpen: open, sidebarTab: tab });
    chooseSidebarTab(clicked);
    expect(useAppStore.getState()).toMatchObject({ sidebarOpen: openAfter, sidebarTab: tabAfter });
  });

  it('starts closed on files; a panel without content shows a placeholder and the header names it', () => {
    expect(useAppStore.getState()).toMatchObject({ sidebarOpen: false, sidebarTab: 'files' });
    useAppStore.setState({ projectName: 'site' });
    const panels = (tab: string) => (tab === 'files' ? () => <p>tree here</p> : undefined);
    render(
      <TooltipProvider>
        <SidebarPanelsContext.Provider value={panels}>
          <Sidebar />
        </SidebarPanelsContext.Provider>
      </TooltipProvider>,
    );
    expect(screen.getByTestId('side-panel').dataset.open).toBe('false');
    // The chosen panel stays in the page while the side panel is shut.
    expect(screen.getByText('tree here')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Files' }));
    expect(screen.getByTestId('side-panel').dataset.open).toBe('true');
    expect(screen.getByTestId('side-panel-title').textContent).toBe('site');
    fireEvent.click(screen.getByRole('button', { name: 'Remote' }));
    expect(screen.getByTestId('side-panel-title').textContent).toBe('Remote');
    expect(screen.getByTestId('panel-placeholder')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(useAppStore.getState().settingsOpen).toBe(true);
  });
});

describe('files panel in the page', () => {
  let shell: FakeShell;
  beforeEach(() => {
    useAppStore.setState(initial, true);
    folderTree.reset();
  });
  afterEach(() => {
    cleanup();
    removeFakeShell();
  });

  it('shows Loading... while the listing is empty, then folders first; a folder opens, a file goes to the editor', async () => {
    shell = installFakeShell({
      read_dir: (a) => (a.path === '/p/src' ? [file('/p/src/main.ts')] : []),
      read_file: (a) => `text of ${a.path}`,
    });
    render(<FilesPanel />);
    expect(screen.getByTestId('tree-loading').textContent).toContain('Loading...');
    act(() => useAppStore.getState().setFileTree([dir('/p/src'), file('/p/a.txt')]));
    folderTree.setRoot(useAppStore.getState().fileTree);
    const names = () => screen.getAllByTestId('tree-item-name').map((e) => e.textContent);
    expect(names()).toEqual(['src', 'a.txt']);

    fireEvent.click(screen.getByText('src'));
    await flush();
    expect(names()).toEqual(['src', 'main.ts', 'a.txt']);
    expect(shell.calls.filter((c) => c.cmd === 'read_dir').map((c) => c.args)).toEqual([
      { path: '/p/src', connectionId: null },
    ]);

    fireEvent.click(screen.getByText('main.ts'));
    await flush();
    const s = useAppStore.getState();
    expect(s.editorTabs.map((tab) => [tab.path, tab.content])).toEqual([['/p/src/main.ts', 'text of /p/src/main.ts']]);
    const row = screen.getByText('main.ts').closest('[data-testid="tree-item"]') as HTMLElement;
    expect(row.getAttribute('aria-selected')).toBe('true');
  });

  it('a file that cannot be read opens no tab', async () => {
    installFakeShell({ read_file: () => Promise.reject('File too large (>1MB)') });
    act(() => useAppStore.getState().setFileTree([file('/p/big.bin')]));
    render(<FilesPanel />);
    fireEvent.click(screen.getByText('big.bin'));
    await flush();
    expect(useAppStore.getState().editorTabs).toEqual([]);
  });

  it('draws only the rows in sight of a folder of ten thousand files', async () => {
    const many = Array.from({ length: 10000 }, (_, i) => file(`/p/big/f${String(i).padStart(5, '0')}`));
    installFakeShell({ read_dir: () => many });
    act(() => useAppStore.getState().setFileTree([dir('/p/big')]));
    folderTree.setRoot(useAppStore.getState().fileTree);
    render(<FilesPanel />);
    fireEvent.click(screen.getByText('big'));
    await flush();
    const drawn = screen.getAllByTestId('tree-item').length;
    expect(drawn).toBeGreaterThan(20);
    expect(drawn).toBeLessThan(200);
    const tree = screen.getByTestId('file-tree');
    expect((tree.firstElementChild as HTMLElement).style.height).toBe(`${10001 * 26}px`);
  });
});

describe('project overview', () => {
  beforeEach(() => useAppStore.setState({ ...initial, projectPath: '/p' }, true));
  afterEach(() => {
    cleanup();
    removeFakeShell();
  });

  const stats = {
    totalFiles: 12,
    totalDirs: 3,
    totalSizeBytes: 2048,
    extensions: [
      { ext: 'ts', count: 10 },
      { ext: 'md', count: 2 },
    ],
    stack: ['Node.js', 'TypeScript'],
  };

  it('lists 8 of 10 changed files and sums up the rest; shows the counts, size and stack', async () => {
    const changed = Array.from({ length: 10 }, (_, i) => ({ file: `f${i}.ts`, status: ' M', kind: 'modified' }));
    installFakeShell({ get_project_stats: () => stats });
    useAppStore.setState({
      gitInfo: {
        isGit: true,
        branch: 'main',
        commitHash: 'abc1234',
        commitMessage: 'start',
        changedFiles: changed,
        changedCount: 10,
        ahead: 2,
        behind: 0,
      },
    });
    render(
      <TooltipProvider>
        <ProjectOverview />
      </TooltipProvider>,
    );
    await flush();
    expect(screen.getAllByTestId('overview-change')).toHaveLength(8);
    expect(screen.getByTestId('overview-more').textContent).toBe('+2 more…');
    expect(screen.getByTestId('overview-ahead').textContent).toBe('2');
    expect(screen.queryByTestId('overview-behind')).toBeNull();
    expect(screen.getByTestId('overview-commit-hash').textContent).toBe('abc1234');
    expect(screen.getByTestId('overview-files').textContent).toBe('12 files');
    expect(screen.getByTestId('overview-size').textContent).toBe('2.0 KB');
    expect(screen.getByTestId('overview-stack').textContent).toBe('Node.jsTypeScript');
  });

  it('a folder outside git gets no git section; with no answers at all the panel is empty', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeShell({ get_project_stats: () => stats });
    useAppStore.setState({ gitInfo: { isGit: false } });
    render(<ProjectOverview />);
    await flush();
    expect(screen.queryByTestId('overview-git')).toBeNull();
    expect(screen.getByTestId('overview-stats')).toBeTruthy();
    cleanup();
    installFakeShell({ get_project_stats: () => Promise.reject('Not found') });
    useAppStore.setState({ gitInfo: null });
    const { container } = render(<ProjectOverview />);
    await flush();
    expect(container.innerHTML).toBe('');
    expect(console.error).toHaveBeenCalledWith('[ProjectOverview]', 'Not found');
  });

  it("follows the store's git record without reads of its own; reads the statistics once", async () => {
    const shell = installFakeShell({ get_project_stats: () => stats, get_git_info: () => ({ isGit: false }) });
    useAppStore.setState({ gitInfo: { isGit: true, branch: 'main', changedFiles: [], changedCount: 0 } });
    render(
      <TooltipProvider>
        <ProjectOverview />
      </TooltipProvider>,
    );
    await flush();
    act(() => shell.emit('git-changed', '/p'));
    act(() => shell.emit('fs-changed', '/p'));
    await flush();
    expect(screen.queryByTestId('overview-change')).toBeNull();
    act(() =>
      useAppStore.setState({
        gitInfo: {
          isGit: true,
          branch: 'main',
          changedFiles: [{ file: 'a.ts', status: ' M', kind: 'modified' }],
          changedCount: 1,
        },
      }),
    );
    expect(screen.getAllByTestId('overview-change')).toHaveLength(1);
    expect(shell.calls.filter((c) => c.cmd === 'get_git_info')).toHaveLength(0);
    expect(shell.calls.filter((c) => c.cmd === 'get_project_stats')).toHaveLength(1);
  });
});
