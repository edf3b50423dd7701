import { beforeEach, describe, expect, it } from 'vitest';

import { installFakeShell, type FakeShell } from '@/test/fakeShell';
import { useAppStore } from '@/store';

import { checkForUpdate, installUpdate } from './lib/updateChecker';

const offer = { version: '0.6.0', currentVersion: '0.5.7', body: 'notes', date: null };

describe('updates', () => {
  let shell: FakeShell;
  let answer: unknown;
  let download: (args: Record<string, unknown>) => unknown;
  beforeEach(() => {
    answer = offer;
    download = () => null;
    shell = installFakeShell({
      'plugin:updater|check': () => answer,
      'plugin:updater|download': (a) => download(a),
      'plugin:updater|install': () => null,
      'plugin:process|restart': () => null,
    });
    useAppStore.setState({
      updateAvailable: null,
      downloading: false,
      downloadProgress: 0,
      toastDismissed: true,
      updateError: null,
    });
  });

  it.each([
    ['a newer version is offered', offer, '0.6.0'],
    ['the running version is ignored', { ...offer, version: '0.5.7' }, null],
    ['no answer changes nothing', null, null],
  ])('check: %s', async (_name, given, expected) => {
    answer = given;
    await checkForUpdate();
    expect(useAppStore.getState().updateAvailable?.version ?? null).toBe(expected);
    expect(useAppStore.getState().toastDismissed).toBe(expected === null);
  });

  it('install downloads with progress, installs and restarts', async () => {
    download = (a) => {
      const channel = a.channel;
      shell.emit('updater://progress', { channel, event: 'Started', data: { contentLength: 200 } });
      shell.emit('updater://progress', { channel: 999, event: 'Progress', data: { chunkLength: 200 } });
      shell.emit('updater://progress', { channel, event: 'Progress', data: { chunkLength: 50 } });
      expect(useAppStore.getState().downloadProgress).toBe(25);
      shell.emit('updater://progress', { channel, event: 'Progress', data: { chunkLength: 150 } });
      return null;
    };
    await installUpdate();
    expect(useAppStore.getState().downloadProgress).toBe(100);
    expect(shell.calls.map((c) => c.cmd).filter((c) => c.startsWith('plugin:'))).toEqual([
      'plugin:updater|check',
      'plugin:updater|download',
      'plugin:updater|install',
      'plugin:process|restart',
    ]);
  });

  it('a failed download ends the download state, keeps the percentage and says why; a check finding nothing does nothing', async () => {
    download = (a) => {
      shell.emit('updater://progress', { channel: a.channel, event: 'Started', data: { contentLength: null } });
      shell.emit('updater://progress', { channel: a.channel, event: 'Progress', data: { chunkLength: 10 } });
      throw 'signature verification failed';
    };
    await installUpdate();
    expect(useAppStore.getState().downloading).toBe(false);
    expect(useAppStore.getState().downloadProgress).toBe(0);
    expect(useAppStore.getState().updateError).toBe('signature verification failed');
    expect(shell.calls.some((c) => c.cmd === 'plugin:updater|install')).toBe(false);

    answer = null;
    shell.calls.length = 0;
    await installUpdate();
    expect(shell.calls.map((c) => c.cmd)).toEqual(['plugin:updater|check']);
    expect(useAppStore.getState().updateError).toBe('signature verification failed');

    // The next try starts clean.
    answer = offer;
    download = () => null;
    await installUpdate();
    expect(useAppStore.getState().updateError).toBeNull();
  });
});
