import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { installFakeShell, removeFakeShell, type FakeShell } from '@/test/fakeShell';
import type { TerminalSession } from '@/shared/lib/types';
import { useAppStore } from '@/store';

import { PendingOutput } from './sessions';
import { closeTab, commandToRun, reopenTab, restoreProjectTabs, sessionKey, spawnTab, tabLabel } from './tabOps';

// jsdom draws nothing; the emulator's colour helpers only need a canvas to exist.
vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
});

let shell: FakeShell;
let next = 0;
const state = () => useAppStore.getState();

function install(extra: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  shell = installFakeShell({
    spawn_terminal: () => `term-${next++}`,
    close_terminal: () => null,
    db_save_session: () => null,
    db_close_session: () => null,
    db_close_all_sessions: () => null,
    ...extra,
  });
}

const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

beforeEach(() => {
  next = 0;
  state().clearTabs();
  useAppStore.setState({ projectPath: '/p', projectId: 'proj', defaultCli: null, activeConnectionId: null, cliTools: [] });
  install();
});
afterEach(() => removeFakeShell());

test.each([
  ['Mine', 'claude', 'Mine'],
  [null, 'npm run dev', 'npm run dev'],
  [undefined, null, 'Terminal'],
  ['', '', 'Terminal'],
])('label %j with command %j is %j', (label, command, expected) => {
  expect(tabLabel(label, command)).toBe(expected);
});

test.each([
  ['shell', null],
  ['', null],
  [null, null],
  ['claude', 'claude'],
])('command %j runs as %j', (saved, run) => {
  expect(commandToRun(saved)).toBe(run);
});

describe('spawnTab', () => {
  test('runs in the project, adds the tab and saves it with the tab count before it', async () => {
    await spawnTab(null, 'Terminal');
    const id = await spawnTab('claude', 'Claude Code');
    expect(id).toBe('term-1');
    expect(calls('spawn_terminal')[1]).toEqual({ command: 'claude', cwd: '/p', shell: null, env: null });
    expect(state().tabs.map((t) => [t.label, t.command])).toEqual([
      ['Terminal', 'shell'],
      ['Claude Code', 'claude'],
    ]);
    expect(state().activeTab).toBe('term-1');
    await vi.waitFor(() => expect(calls('db_save_session')).toHaveLength(2));
    expect(calls('db_save_session')[1].session).toEqual({
      id: sessionKey('term-1'),
      project_id: 'proj',
      label: 'Claude Code',
      command: 'claude',
      cwd: '/p',
      sort_order: 1,
    });
  });

  test('a failed spawn adds and saves nothing', async () => {
    install({ spawn_terminal: () => Promise.reject('no pty') });
    expect(await spawnTab(null)).toBeNull();
    expect(state().tabs).toEqual([]);
    expect(calls('db_save_session')).toEqual([]);
  });

  test('a shell tab closed and reopened is a shell again', async () => {
    await spawnTab(null, 'Terminal');
    closeTab('term-0');
    expect(calls('close_terminal')).toEqual([{ id: 'term-0' }]);
    expect(calls('db_close_session')).toEqual([{ id: sessionKey('term-0') }]);
    await reopenTab();
    expect(calls('spawn_terminal')[1].command).toBeNull();
    expect(state().tabs.map((t) => [t.id, t.label, t.command])).toEqual([['term-1', 'Terminal', 'shell']]);
  });
});

describe('restoring a project', () => {
  const saved = (label: string, sort_order: number, command: string | null): TerminalSession => ({
    id: `old-${sort_order}`,
    project_id: 'proj',
    label,
    command,
    cwd: '/elsewhere',
    sort_order,
    created_at: 0,
    closed_at: null,
    is_active: true,
  } as TerminalSession);

  test('closes the saved sessions, then opens them in order with their labels', async () => {
    install({
      db_list_sessions: () => [saved('second', 1, 'shell'), saved('first', 0, 'claude'), saved('third', 2, null)],
    });
    await restoreProjectTabs('proj');
    const order = shell.calls.map((c) => c.cmd).filter((c) => c !== 'db_save_session');
    expect(order.slice(0, 2)).toEqual(['db_list_sessions', 'db_close_all_sessions']);
    expect(state().tabs.map((t) => [t.label, t.command])).toEqual([
      ['first', 'claude'],
      ['second', 'shell'],
      ['third', 'shell'],
    ]);
    expect(calls('spawn_terminal').map((a) => [a.command, a.cwd])).toEqual([
      ['claude', '/p'],
      [null, '/p'],
      [null, '/p'],
    ]);
  });

  test.each([
    ['no saved tabs, no default tool', () => [], null, [['Terminal', 'shell']]],
    ['a listing failure', () => Promise.reject('db gone'), null, [['Terminal', 'shell']]],
    ['a default tool that is installed', () => [], 'claude', [['Claude Code', 'claude']]],
    ['a default tool that is not installed', () => [], 'aider', [['aider', 'aider']]],
  ])('%s gives the default tab', async (_name, list, defaultCli, tabs) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    install({ db_list_sessions: list });
    useAppStore.setState({
      defaultCli,
      cliTools: [{ bin: 'claude', name: 'Claude Code', provider: 'anthropic', version: '1', installed: true }],
    });
    await restoreProjectTabs('proj');
    expect(state().tabs.map((t) => [t.label, t.command])).toEqual(tabs);
  });
});

describe('early output', () => {
  test('is kept per id within its bounds and taken once', () => {
    const p = new PendingOutput(8, 2);
    p.push('a', 'hello ');
    p.push('a', 'world');
    expect(p.take('a')).toEqual({ text: 'lo world', exited: false }); // the newest 8 characters
    expect(p.take('a')).toBeUndefined();
    p.push('x', '1');
    p.exit('y');
    p.push('z', '3'); // the oldest id goes
    expect(p.take('x')).toBeUndefined();
    expect(p.take('y')).toEqual({ text: '', exited: true });
    expect(p.take('z')).toEqual({ text: '3', exited: false });
  });
});
