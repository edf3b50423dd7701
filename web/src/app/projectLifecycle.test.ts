import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import '@/app/features';
import { closeProject, openProject, projectNameOf } from '@/features/project';
import { installFakeShell, removeFakeShell, type FakeShell } from '@/test/fakeShell';
import { useAppStore } from '@/store';

vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
});

const state = () => useAppStore.getState();
let shell: FakeShell;
const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

test.each([
  ['/home/u/site', 'site'],
  ['/home/u/site/', 'project'],
  ['/', 'project'],
])('the name of %s is %s', (path, name) => {
  expect(projectNameOf(path)).toBe(name);
});

test('the recent list keeps five, newest first, one per path', () => {
  state().setRecentProjects([]);
  for (const n of ['a', 'b', 'c', 'd', 'e', 'f']) state().addRecent({ name: n, path: `/${n}` });
  state().addRecent({ name: 'c', path: '/c' });
  expect(state().recentProjects.map((r) => r.name)).toEqual(['c', 'f', 'e', 'd', 'b']);
});

describe('opening a project', () => {
  let configs: unknown[];
  beforeEach(() => {
    configs = [];
    let n = 0;
    state().clearTabs();
    useAppStore.setState({ projectId: null, defaultCli: null, recentProjects: [] });
    shell = installFakeShell({
      read_dir: () => [],
      start_watching: () => null,
      stop_watching: () => null,
      get_git_info: () => ({ isGit: false }),
      db_get_or_create_project: (a) => ({ id: 'p1', name: a.name, path: a.path, default_cli: null }),
      db_set_setting: () => null,
      db_list_launch_configs: () => configs,
      db_create_launch_config: (a) => {
        configs.push(a.config);
        return a.config;
      },
      db_list_sessions: () => [],
      db_close_all_sessions: () => null,
      db_save_session: () => null,
      spawn_terminal: () => `term-${n++}`,
      close_terminal: () => null,
    });
  });
  afterEach(() => {
    removeFakeShell();
    localStorage.clear();
  });

  test('seeds one global configuration per installed tool, once, and opens the first tab', async () => {
    useAppStore.setState({
      cliTools: [
        { bin: 'gemini', name: 'Gemini CLI', provider: 'google', version: '1', installed: false },
        { bin: 'claude', name: 'Claude Code', provider: 'anthropic', version: '2', installed: true },
      ],
    });
    await openProject('/work/site');
    expect(state()).toMatchObject({ projectPath: '/work/site', projectName: 'site', projectId: 'p1' });
    expect(calls('db_create_launch_config')).toEqual([
      {
        config: {
          cli_name: 'claude',
          profile_name: 'Claude Code',
          config: '{"args":[],"env":{},"cwd":null,"shell":null}',
          is_default: false,
          project_id: null,
        },
      },
    ]);
    expect(calls('db_set_setting')).toContainEqual({ key: 'lastProjectPath', value: '/work/site' });
    expect(state().tabs.map((t) => t.label)).toEqual(['Terminal']);
    // The key is only a start-up fallback; the page never writes it.
    expect(localStorage.getItem('talvu-project-path')).toBeNull();

    await openProject('/work/other');
    expect(calls('db_create_launch_config')).toHaveLength(1);
    expect(state().recentProjects.map((r) => r.name)).toEqual(['other', 'site']);
  });

  test('closing ends every tab, marks the sessions closed and forgets the path', async () => {
    useAppStore.setState({ cliTools: [] });
    localStorage.setItem('talvu-project-path', '/work/earlier');
    await openProject('/work/site');
    closeProject();
    expect(localStorage.getItem('talvu-project-path')).toBe('/work/earlier');
    expect(calls('close_terminal')).toEqual([{ id: 'term-0' }]);
    expect(calls('db_close_all_sessions').at(-1)).toEqual({ projectId: 'p1' });
    expect(calls('db_set_setting').at(-1)).toEqual({ key: 'lastProjectPath', value: '' });
    expect(state()).toMatchObject({ projectPath: null, projectName: '', tabs: [], activeTab: '' });
    expect(state().recentProjects.map((r) => r.name)).toEqual(['site']);
  });
});

describe('the default AI tool', () => {
  afterEach(() => removeFakeShell());

  test('is saved on the project record once that is known, and only kept in memory before', () => {
    shell = installFakeShell({ db_update_project: () => null });
    useAppStore.setState({ projectId: null, defaultCli: null });
    state().setDefaultCli('claude');
    expect(state().defaultCli).toBe('claude');
    expect(calls('db_update_project')).toEqual([]);
    useAppStore.setState({ projectId: 'p7' });
    state().setDefaultCli('codex');
    expect(calls('db_update_project')).toEqual([{ id: 'p7', patch: { default_cli: 'codex' } }]);
  });
});
