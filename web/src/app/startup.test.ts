import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { getLocale, setLocale } from '@/shared/i18n';
import { DEFAULT_SETTINGS } from '@/shared/lib/constants';
import { useAppStore } from '@/store';
import { installFakeShell, removeFakeShell, type Handler } from '@/test/fakeShell';

import { mentorFromStored, runStartupSequence } from './startup';

const initial = useAppStore.getState();

function shellWith(settings: Record<string, string>, extra: Record<string, Handler> = {}) {
  return installFakeShell({
    detect_cli_tools: () => [],
    detect_default_shell: () => '/bin/bash',
    db_get_all_settings: () => settings,
    db_list_projects: () => [],
    db_get_setting: ({ key }) => settings[key as string] ?? null,
    get_os_locale: () => 'en-US',
    'plugin:window|show': () => null,
    'plugin:window|get_all_windows': () => ['main', 'splash'],
    'plugin:window|close': () => null,
    ...extra,
  });
}

async function start(openProject = vi.fn()) {
  const onReady = vi.fn();
  await runStartupSequence({
    getState: useAppStore.getState,
    setState: (p) => useAppStore.setState(p),
    setDefaultShell: () => {},
    openProject,
    onReady,
  });
  return { onReady, openProject };
}

beforeEach(async () => {
  useAppStore.setState(initial, true);
  await setLocale('en');
  localStorage.clear();
});
afterEach(() => removeFakeShell());

describe('start-up sequence', () => {
  it('with no settings at all ends in English with the defaults, shows main and closes splash', async () => {
    const shell = shellWith({});
    const { onReady, openProject } = await start();
    const s = useAppStore.getState();
    expect(getLocale()).toBe('en');
    expect(s.previewOpen).toBe(true);
    expect(s.mentorOpen).toBe(false);
    expect(s.mentorWidth).toBe(380);
    expect(s.splitRatio).toBe(0.5);
    expect(s.editorSplitRatio).toBe(0.5);
    expect(s.onboardingComplete).toBe(false);
    expect(s.settings).toEqual(DEFAULT_SETTINGS);
    expect(onReady).toHaveBeenCalledOnce();
    expect(openProject).not.toHaveBeenCalled();
    const windowCalls = shell.calls.filter((c) => c.cmd.startsWith('plugin:window'));
    expect(windowCalls).toEqual([
      { cmd: 'plugin:window|show', args: {} },
      { cmd: 'plugin:window|get_all_windows', args: {} },
      { cmd: 'plugin:window|close', args: { label: 'splash' } },
    ]);
  });

  it.each([
    ['a stored JSON "ru" wins over an English system', { locale: '"ru"' }, 'en-US', 'ru'],
    ['a stored value that is not JSON keeps the earlier locale', { locale: 'ru' }, 'ru-RU', 'en'],
    ['a stored other language keeps the earlier locale', { locale: '"de"' }, 'ru-RU', 'en'],
    ['without a stored locale, a Russian system selects Russian', {}, 'ru_RU.UTF-8', 'ru'],
    ['without a stored locale, another system keeps English', {}, 'fr-FR', 'en'],
  ])('locale: %s', async (_name, settings, os, expected) => {
    shellWith(settings, { get_os_locale: () => os });
    await start();
    expect(getLocale()).toBe(expected);
  });

  it('a stored "en" switches a Russian first frame back to English', async () => {
    await setLocale('ru');
    shellWith({ locale: '"en"' });
    await start();
    expect(getLocale()).toBe('en');
  });

  it.each([
    ['900', 600],
    ['100', 280],
    ['450', 450],
  ])('mentor width %s opens at %i px', async (stored, width) => {
    shellWith({ mentorWidth: stored, mentorOpen: 'true' });
    await start();
    expect(useAppStore.getState().mentorWidth).toBe(width);
    expect(useAppStore.getState().mentorOpen).toBe(true);
  });

  it('reads the mentor settings as one update only when one is present', () => {
    expect(mentorFromStored(null, null)).toBeNull();
    expect(mentorFromStored('false', null)).toEqual({ mentorOpen: false });
    expect(mentorFromStored(null, 'wide')).toBeNull();
    expect(mentorFromStored(null, '')).toBeNull();
  });

  it('falls back to the local-storage project path when the stored one is empty', async () => {
    localStorage.setItem('talvu-project-path', '/home/u/site');
    shellWith({ lastProjectPath: '' });
    const { openProject } = await start();
    expect(openProject).toHaveBeenCalledWith('/home/u/site');
  });

  it('opens the stored last project without waiting for it', async () => {
    shellWith({ lastProjectPath: '/home/u/app' });
    let finish!: () => void;
    const openProject = vi.fn(() => new Promise<void>((r) => (finish = r)));
    const { onReady } = await start(openProject);
    expect(openProject).toHaveBeenCalledWith('/home/u/app');
    expect(onReady).toHaveBeenCalled();
    finish();
  });

  it('applies the settings table: widths, ratios, flags and texts', async () => {
    shellWith({
      shell: '"/bin/zsh"',
      fontFamily: 'Iosevka',
      fontSize: '15',
      tabSize: '0',
      splitRatio: '0.3',
      editorSplitRatio: '0.7px',
      wordWrap: 'true',
      showLineNumbers: 'maybe',
      autoOpenPreview: 'no',
      onboardingComplete: 'true',
      previewOpen: 'false',
    });
    await start();
    const s = useAppStore.getState();
    expect(s.settings).toMatchObject({
      shell: '/bin/zsh',
      fontFamily: 'Iosevka',
      fontSize: 15,
      tabSize: 2,
      splitRatio: 0.3,
      wordWrap: true,
      showLineNumbers: true,
      autoOpenPreview: true,
    });
    expect(s.splitRatio).toBe(0.3);
    expect(s.editorSplitRatio).toBe(0.7);
    expect(s.onboardingComplete).toBe(true);
    expect(s.previewOpen).toBe(false);
  });

  it('keeps going through every failing native call and still shows main and closes splash', async () => {
    const fail = () => Promise.reject('database is locked');
    const shell = installFakeShell({
      'plugin:window|show': () => null,
      'plugin:window|get_all_windows': () => ['main', 'splash'],
      'plugin:window|close': () => null,
      db_get_all_settings: fail,
      db_list_projects: fail,
      db_get_setting: fail,
      get_os_locale: fail,
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { onReady, openProject } = await start();
    expect(onReady).toHaveBeenCalledOnce();
    expect(openProject).not.toHaveBeenCalled();
    expect(getLocale()).toBe('en');
    expect(useAppStore.getState().isAuthenticated).toBe(false);
    expect(shell.calls.some((c) => c.cmd === 'plugin:window|close')).toBe(true);
  });

  it('ignores a window that cannot be shown and a missing splash', async () => {
    const shell = shellWith({}, {
      'plugin:window|show': () => Promise.reject('no window'),
      'plugin:window|get_all_windows': () => ['main'],
    });
    const { onReady } = await start();
    expect(onReady).toHaveBeenCalled();
    expect(shell.calls.some((c) => c.cmd === 'plugin:window|close')).toBe(false);
  });
});
