import { afterEach, describe, expect, test } from 'vitest';

import { DEFAULT_SETTINGS } from '@/shared/lib/constants';
import { installFakeShell, removeFakeShell } from '@/test/fakeShell';
import { useAppStore } from '@/store';

import { settingsFromStored } from './settingsSlice';

const state = () => useAppStore.getState();

describe('update state', () => {
  test('a newly offered update is announced again after the toast was dismissed', () => {
    state().setToastDismissed(true);
    state().setUpdateAvailable({ version: '0.6.0', currentVersion: '0.5.7', body: null, date: null });
    expect(state()).toMatchObject({ toastDismissed: false, updateAvailable: { version: '0.6.0' } });
    state().setDownloading(true);
    state().setDownloadProgress(42);
    expect(state()).toMatchObject({ downloading: true, downloadProgress: 42 });
  });
});

describe('stored settings', () => {
  afterEach(() => removeFakeShell());

  test.each([
    [{ fontSize: '14' }, { fontSize: 14 }],
    [{ fontSize: '0' }, { fontSize: DEFAULT_SETTINGS.fontSize }],
    [{ shell: '"/bin/zsh"' }, { shell: '/bin/zsh' }],
    [{ locale: '"de"' }, { locale: DEFAULT_SETTINGS.locale }],
    [
      { wordWrap: 'true', showLineNumbers: 'nonsense' },
      { wordWrap: true, showLineNumbers: DEFAULT_SETTINGS.showLineNumbers },
    ],
    [{ autoOpenPreview: 'no' }, { autoOpenPreview: true }],
    [{ autoOpenPreview: 'false' }, { autoOpenPreview: false }],
  ])('%o reads back as %o', (stored, expected) => {
    expect(settingsFromStored(stored, DEFAULT_SETTINGS).settings).toMatchObject(expected);
  });

  test('the interface flags are read back beside the preferences', async () => {
    installFakeShell({
      db_get_all_settings: () => ({
        splitRatio: '0.3',
        editorSplitRatio: 'x',
        onboardingComplete: 'true',
        previewOpen: 'false',
      }),
    });
    useAppStore.setState({ editorSplitRatio: 0.5, onboardingComplete: false, previewOpen: true });
    await state().loadSettingsFromDB();
    expect(state()).toMatchObject({
      splitRatio: 0.3,
      editorSplitRatio: 0.5,
      onboardingComplete: true,
      previewOpen: false,
    });
  });
});
