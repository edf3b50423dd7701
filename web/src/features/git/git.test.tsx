import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, test, vi } from 'vitest';
import { toast } from 'sonner';

import { TooltipProvider } from '@/shared/ui/tooltip';
import type { GitInfo } from '@/shared/lib/types';
import { useAppStore } from '@/store';
import { installFakeShell, removeFakeShell, type FakeShell } from '@/test/fakeShell';

import { GitPanel } from './components/GitPanel';
import { gitFeature } from './index';
import { diffLineKind, fromFirstHunk, newFileDiff } from './lib/diff';
import { splitFile, statusLetter } from './lib/fileRows';
import { canCommit } from './lib/gitActions';
import { refreshGitInfo } from './lib/gitState';
import { itemOffsets, listItems } from './lib/listModel';

const initial = useAppStore.getState();
const flush = () => act(async () => {});
const state = () => useAppStore.getState();

test.each([
  ['modified', 'changes', ' M', 'M'],
  ['modified', 'staged', 'MM', 'M'],
  ['added', 'staged', 'AM', 'A'],
  ['modified', 'changes', 'AM', 'M'],
  ['untracked', 'changes', '??', 'U'],
  ['deleted', 'changes', ' D', 'D'],
  ['renamed', 'staged', 'R ', 'R'],
  ['other', 'staged', 'UU', 'U'],
  ['other', 'changes', 'T ', '?'],
  ['modified', 'changes', undefined, 'M'],
] as const)('a %s file in %s with status %j shows %s', (kind, list, status, letter) => {
  expect(statusLetter(kind, list, status)).toBe(letter);
});

test.each([
  ['README.md', '', 'README.md'],
  ['src/lib/a b.ts', 'src/lib', 'a b.ts'],
  ['dir/"quoted" ünï.txt', 'dir', '"quoted" ünï.txt'],
])('%s splits into folder %j and name %j', (text, dir, name) => {
  expect(splitFile(text)).toEqual({ dir, name });
});

test.each([
  ['words and a staged file', 'fix it', 1, false, true],
  ['blanks only', '  \n\t ', 1, false, false],
  ['nothing staged', 'fix it', 0, false, false],
  ['a commit under way', 'fix it', 1, true, false],
])('committing with %s: %s', (_name, message, staged, busy, allowed) => {
  expect(canCommit(message, { isGit: true, stagedCount: staged }, busy)).toBe(allowed);
});

it('lists staged then changes, each under its header; an empty list has no header; a collapsed one only its header', () => {
  const f = (file: string) => ({ file, kind: 'modified' });
  const both = listItems([f('a')], [f('b'), f('c')], { staged: true, changes: true });
  expect(both.map((i) => (i.type === 'header' ? `[${i.list} ${i.count}]` : i.file.file))).toEqual([
    '[staged 1]',
    'a',
    '[changes 2]',
    'b',
    'c',
  ]);
  expect(itemOffsets(both)).toEqual([0, 24, 46, 70, 92, 114]);
  const collapsed = listItems([], [f('b'), f('c')], { staged: true, changes: false });
  expect(collapsed.map((i) => i.type)).toEqual(['header']);
});

test.each([
  ['diff --git a/x b/x', 'meta'],
  ['--- a/x', 'meta'],
  ['+++ b/x', 'meta'],
  ['@@ -1,2 +1,3 @@', 'hunk'],
  ['+added', 'add'],
  ['-removed', 'del'],
  [' same', 'context'],
])('%j is a %s line', (line, kind) => expect(diffLineKind(line)).toBe(kind));

test.each([
  ['diff --git a/x b/x\nindex 1..2\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b', '@@ -1 +1 @@\n-a\n+b'],
  ['@@ -1 +1 @@\n-a', '@@ -1 +1 @@\n-a'],
  ['diff --git a/p b/p\nBinary files a/p and b/p differ', 'diff --git a/p b/p\nBinary files a/p and b/p differ'],
  ['', ''],
])('the diff shown from its first hunk: %j', (text, shown) => expect(fromFirstHunk(text)).toBe(shown));

it('an untracked file reads as a diff adding each line', () => {
  expect(newFileDiff('a\nb\n')).toBe('@@ -0,0 +1,2 @@\n+a\n+b');
  expect(newFileDiff('')).toBe('');
});

describe('git state', () => {
  let shell: FakeShell;
  beforeEach(() => useAppStore.setState({ ...initial, projectPath: '/p' }, true));
  afterEach(() => {
    cleanup();
    removeFakeShell();
  });

  it('reads never overlap: requests during a read are served by one more read', async () => {
    let n = 0;
    const answers: Array<() => void> = [];
    shell = installFakeShell({
      get_git_info: () => new Promise((resolve) => answers.push(() => resolve({ isGit: true, branch: `b${++n}` }))),
    });
    const first = refreshGitInfo();
    void refreshGitInfo();
    void refreshGitInfo();
    await flush();
    expect(shell.calls).toHaveLength(1);
    answers.shift()!();
    await flush();
    expect(shell.calls).toHaveLength(2);
    answers.shift()!();
    await first;
    expect(state().gitInfo?.branch).toBe('b2');
  });

  it('an answer for a project that is no longer open is dropped; a failure keeps the old record', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let answer: (v: GitInfo) => void = () => {};
    installFakeShell({ get_git_info: () => new Promise((resolve) => (answer = resolve)) });
    state().setGitInfo({ isGit: true, branch: 'kept' });
    const reading = refreshGitInfo();
    useAppStore.setState({ projectPath: '/other' });
    answer({ isGit: true, branch: 'stale' });
    await reading;
    expect(state().gitInfo?.branch).toBe('kept');
    installFakeShell({ get_git_info: () => Promise.reject('git error: boom') });
    await refreshGitInfo();
    expect(state().gitInfo?.branch).toBe('kept');
    expect(console.error).toHaveBeenCalledWith('[GitPanel]', 'git error: boom');
  });

  it('follows repository and working-tree changes while a project is open, whichever panel is shown', async () => {
    shell = installFakeShell({ get_git_info: () => ({ isGit: true, branch: 'main' }) });
    const stop = await gitFeature.subscribe!();
    shell.emit('git-changed', '/p');
    await flush();
    shell.emit('fs-changed', '/p');
    await flush();
    expect(shell.calls.filter((c) => c.cmd === 'get_git_info')).toHaveLength(2);
    useAppStore.setState({ projectPath: null });
    shell.emit('git-changed', '/p');
    await flush();
    expect(shell.calls.filter((c) => c.cmd === 'get_git_info')).toHaveLength(2);
    stop();
  });
});

describe('Source Control panel', () => {
  let shell: FakeShell;
  let info: GitInfo;
  let commitAnswer: () => unknown;
  beforeEach(() => {
    useAppStore.setState({ ...initial, projectPath: '/p' }, true);
    info = {
      isGit: true,
      branch: 'main',
      commitHash: 'abc1234',
      commitMessage: 'start',
      ahead: 1,
      behind: 0,
      changedFiles: [
        { file: 'src/app.ts', status: 'MM', kind: 'modified' },
        { file: 'new file.txt', status: '??', kind: 'untracked' },
      ],
      changedCount: 2,
      stagedFiles: [{ file: 'src/app.ts', kind: 'modified' }],
      stagedCount: 1,
      unstagedFiles: [
        { file: 'src/app.ts', kind: 'modified' },
        { file: 'new file.txt', kind: 'untracked' },
      ],
      unstagedCount: 2,
    };
    commitAnswer = () => ({ hash: 'def5678', message: 'x' });
    shell = installFakeShell({
      get_git_info: () => info,
      git_stage: () => null,
      git_unstage: () => null,
      git_stage_all: () => null,
      git_unstage_all: () => null,
      git_commit: () => commitAnswer(),
      git_diff: (a) => `diff --git a/${a.file} b/${a.file}\n@@ -1 +1 @@\n-old\n+new`,
      read_file: () => 'hello\n',
    });
  });
  afterEach(() => {
    cleanup();
    removeFakeShell();
  });

  const mount = async () => {
    render(
      <TooltipProvider>
        <GitPanel />
      </TooltipProvider>,
    );
    await flush();
  };
  const rows = (list: string) =>
    screen
      .getAllByTestId('git-file')
      .filter((r) => r.dataset.list === list)
      .map((r) => `${r.querySelector('[data-testid="git-file-status"]')!.textContent} ${r.dataset.file}`);
  const args = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

  test.each([
    ['no record', null, 'git-not-repo', 'Not a git repository'],
    ['not a repository', { isGit: false }, 'git-not-repo', 'Not a git repository'],
    ['nothing changed', { isGit: true, branch: 'main', stagedCount: 0, unstagedCount: 0 }, 'git-clean', 'Clean'],
  ])('%s shows a centred line', async (_name, record, testId, text) => {
    info = record as GitInfo;
    await mount();
    if (record === null) act(() => state().setGitInfo(null));
    expect(screen.getByTestId(testId).textContent).toBe(text);
  });

  it('reads the state when placed and lists both sides of a file staged and changed again, with letters', async () => {
    await mount();
    expect(args('get_git_info')).toEqual([{ path: '/p', connectionId: null }]);
    expect(rows('staged')).toEqual(['M src/app.ts']);
    expect(rows('changes')).toEqual(['M src/app.ts', 'U new file.txt']);
    expect(screen.getByTestId('git-branch').textContent).toBe('main');
    expect(screen.getByTestId('git-ahead').textContent).toBe('1');
    expect(screen.getByTestId('git-commit-hash').textContent).toBe('abc1234');
    // A file in the repository's root shows no folder part.
    const root = screen.getAllByTestId('git-file').find((r) => r.dataset.file === 'new file.txt')!;
    expect(root.textContent).toBe('new file.txtU');
  });

  it('row and header actions send the file text as the record gives it; a failure is shown with git’s words', async () => {
    await mount();
    const row = (list: string, file: string) =>
      screen.getAllByTestId('git-file').find((r) => r.dataset.list === list && r.dataset.file === file)!;
    fireEvent.click(row('changes', 'new file.txt').querySelector('[aria-label="stage file"]')!);
    fireEvent.click(row('staged', 'src/app.ts').querySelector('[aria-label="unstage file"]')!);
    fireEvent.click(screen.getByRole('button', { name: 'Stage All' }));
    fireEvent.click(screen.getByRole('button', { name: 'Unstage All' }));
    await flush();
    expect(args('git_stage')).toEqual([{ path: '/p', files: ['new file.txt'], connectionId: null }]);
    expect(args('git_unstage')).toEqual([{ path: '/p', files: ['src/app.ts'], connectionId: null }]);
    expect(args('git_stage_all')).toHaveLength(1);
    expect(args('git_unstage_all')).toHaveLength(1);
    // The header action does not fold its list.
    expect(rows('changes')).toHaveLength(2);

    const error = vi.spyOn(toast, 'error');
    shell = installFakeShell({
      get_git_info: () => info,
      git_stage: () => Promise.reject("git error: fatal: pathspec 'x' did not match"),
    });
    fireEvent.click(row('changes', 'new file.txt').querySelector('[aria-label="stage file"]')!);
    await flush();
    expect(error).toHaveBeenCalledWith('Failed to stage', {
      description: "git error: fatal: pathspec 'x' did not match",
    });
  });

  it('a header folds and unfolds its list', async () => {
    await mount();
    fireEvent.click(screen.getByTestId('git-list-changes'));
    expect(rows('changes')).toEqual([]);
    expect(screen.getByTestId('git-list-changes').getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(screen.getByTestId('git-list-changes'));
    expect(rows('changes')).toHaveLength(2);
  });

  it('commits with Ctrl+Enter only when allowed; success empties the box, failure keeps the message', async () => {
    await mount();
    const box = screen.getByTestId('commit-message') as HTMLTextAreaElement;
    const button = screen.getByTestId('commit-button') as HTMLButtonElement;
    fireEvent.change(box, { target: { value: '   ' } });
    expect(button.disabled).toBe(true);
    fireEvent.keyDown(box, { key: 'Enter', ctrlKey: true });
    expect(args('git_commit')).toEqual([]);

    const success = vi.spyOn(toast, 'success');
    fireEvent.change(box, { target: { value: '  Fix the thing  ' } });
    expect(button.disabled).toBe(false);
    fireEvent.keyDown(box, { key: 'Enter', ctrlKey: true });
    expect(state().isCommitting).toBe(true);
    await flush();
    expect(args('git_commit')).toEqual([{ path: '/p', message: 'Fix the thing', connectionId: null }]);
    expect(success).toHaveBeenCalledWith('Committed', { description: 'def5678' });
    expect(state()).toMatchObject({ commitMessage: '', isCommitting: false });

    const error = vi.spyOn(toast, 'error');
    commitAnswer = () => Promise.reject('git error: nothing to commit');
    fireEvent.change(box, { target: { value: 'again' } });
    fireEvent.click(button);
    await flush();
    expect(error).toHaveBeenCalledWith('Failed to commit', { description: 'git error: nothing to commit' });
    expect(state()).toMatchObject({ commitMessage: 'again', isCommitting: false });
  });

  it('with changes but nothing staged the button stays disabled', async () => {
    info = { ...info, stagedFiles: [], stagedCount: 0 };
    await mount();
    fireEvent.change(screen.getByTestId('commit-message'), { target: { value: 'words' } });
    expect((screen.getByTestId('commit-button') as HTMLButtonElement).disabled).toBe(true);
  });

  it('clicking a row shows its diff: the staged side against HEAD, an untracked file as all new', async () => {
    await mount();
    const row = (list: string, file: string) =>
      screen.getAllByTestId('git-file').find((r) => r.dataset.list === list && r.dataset.file === file)!;
    fireEvent.click(row('staged', 'src/app.ts'));
    await flush();
    expect(args('git_diff')).toEqual([{ path: '/p', file: 'src/app.ts', staged: true, connectionId: null }]);
    expect(screen.getByTestId('git-diff-text').textContent).toContain('+new');
    fireEvent.keyDown(screen.getByTestId('git-diff'), { key: 'Escape' });
    await flush();
    fireEvent.click(row('changes', 'new file.txt'));
    await flush();
    expect(args('read_file')).toEqual([{ path: '/p/new file.txt', connectionId: null }]);
    expect(screen.getByTestId('git-diff-text').textContent).toBe('@@ -0,0 +1,1 @@+hello');
  });
});
