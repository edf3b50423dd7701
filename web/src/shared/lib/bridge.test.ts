import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell } from '@/test/fakeShell';

import { chat, db, fs, git, inShell, invoke, listen, listenOnce, preview, ssh, terminal } from './bridge';

afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
});

describe('listenOnce', () => {
  beforeEach(() => vi.useFakeTimers());

  it('subscribes before it triggers, so an immediate answer is taken', async () => {
    const shell = installFakeShell({
      preview_inspect: () => {
        // The native side answers before the command's own reply.
        expect(shell.listenerCount('preview://inspect-result')).toBe(1);
        shell.emit('preview://inspect-result', { tagName: 'DIV' });
        return null;
      },
    });
    await expect(preview.inspect('#app')).resolves.toEqual({ tagName: 'DIV' });
    expect(shell.listenerCount('preview://inspect-result')).toBe(0);
  });

  it('yields null after the time-out, counted from the call, and unsubscribes', async () => {
    const shell = installFakeShell({ preview_screenshot: () => null });
    const result = preview.screenshot();
    await vi.advanceTimersByTimeAsync(9999);
    expect(shell.listenerCount('preview://screenshot-result')).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toBeNull();
    expect(shell.listenerCount('preview://screenshot-result')).toBe(0);
    // A late answer changes nothing.
    shell.emit('preview://screenshot-result', 'data:image/png;base64,AAAA');
  });

  it('yields null at once when the trigger fails', async () => {
    const shell = installFakeShell({ preview_screenshot: () => Promise.reject('no preview') });
    const result = preview.screenshot();
    await vi.advanceTimersByTimeAsync(0);
    await expect(result).resolves.toBeNull();
    expect(shell.listenerCount('preview://screenshot-result')).toBe(0);
  });

  it('yields null when the trigger throws synchronously', async () => {
    installFakeShell();
    const result = listenOnce('chat-done', 1000, () => {
      throw new Error('boom');
    });
    await vi.advanceTimersByTimeAsync(0);
    await expect(result).resolves.toBeNull();
  });

  it('yields null without a shell to subscribe to, and never runs the trigger', async () => {
    const trigger = vi.fn(async () => null);
    const result = listenOnce('chat-done', 1000, trigger);
    await vi.advanceTimersByTimeAsync(0);
    await expect(result).resolves.toBeNull();
    expect(trigger).not.toHaveBeenCalled();
  });

  it('passes a null payload through as the answer', async () => {
    const shell = installFakeShell({ preview_snapshot: () => null });
    const result = preview.snapshot();
    await vi.advanceTimersByTimeAsync(0);
    shell.emit('preview://snapshot-result', null);
    shell.emit('preview://snapshot-result', { tag: 'body' });
    await expect(result).resolves.toBeNull();
  });

  it('lets two overlapping waits take the same first answer', async () => {
    const shell = installFakeShell({ preview_inspect: () => null });
    const a = preview.inspect('a');
    const b = preview.inspect('b');
    await vi.advanceTimersByTimeAsync(0);
    shell.emit('preview://inspect-result', { tagName: 'A' });
    await expect(Promise.all([a, b])).resolves.toEqual([{ tagName: 'A' }, { tagName: 'A' }]);
  });
});

describe('wrappers', () => {
  it('send absent optional arguments as null and apply the default limits', async () => {
    const shell = installFakeShell(
      Object.fromEntries(
        [
          'read_dir',
          'read_file',
          'write_file',
          'get_git_info',
          'git_diff',
          'db_recent_history',
          'db_list_chat_messages',
          'db_list_launch_configs',
          'preview_server_logs',
          'ssh_connect',
          'ssh_spawn_terminal',
          'ssh_start_forward',
          'academy_navigate',
          'chat_send',
          'spawn_terminal',
        ].map((c) => [c, () => null]),
      ),
    );
    await fs.readDir('/p');
    await fs.readFile('/p/a');
    await fs.writeFile('/p/a', 'x');
    await git.getInfo('/p');
    await git.diff('/p', 'a', false);
    await db.history.recent();
    await chat.loadHistory('proj');
    await db.launchConfigs.list();
    await preview.serverLogs('srv');
    await ssh.connect({ id: 'c', name: 'n', host: 'h', port: 22, username: 'u', authMethod: 'agent' });
    await ssh.spawnTerminal('c');
    await ssh.startForward('c', 8080, 3000);
    await chat.send('claude', 'hi');
    await terminal.spawn({ command: 'ls' });
    expect(shell.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['read_dir', { path: '/p', connectionId: null }],
      ['read_file', { path: '/p/a', connectionId: null }],
      ['write_file', { path: '/p/a', content: 'x', connectionId: null }],
      ['get_git_info', { path: '/p', connectionId: null }],
      ['git_diff', { path: '/p', file: 'a', staged: false, connectionId: null }],
      ['db_recent_history', { projectId: null, limit: 20 }],
      ['db_list_chat_messages', { projectId: 'proj', limit: 200 }],
      ['db_list_launch_configs', { projectId: null }],
      ['preview_server_logs', { id: 'srv', level: null, search: null }],
      [
        'ssh_connect',
        { config: { id: 'c', name: 'n', host: 'h', port: 22, username: 'u', authMethod: 'agent' }, password: null },
      ],
      ['ssh_spawn_terminal', { connectionId: 'c', cols: null, rows: null }],
      ['ssh_start_forward', { connectionId: 'c', localPort: 8080, remoteHost: null, remotePort: 3000 }],
      ['chat_send', { provider: 'claude', prompt: 'hi', cwd: null }],
      // The spawn options go as given.
      ['spawn_terminal', { command: 'ls' }],
    ]);
    expect(Object.keys(shell.calls[11].args)).toEqual(['connectionId', 'localPort', 'remoteHost', 'remotePort']);
  });

  it('pass given limits and connection ids through', async () => {
    const shell = installFakeShell({ db_recent_history: () => [], read_dir: () => [] });
    await db.history.recent('p', 5);
    await fs.readDir('/x', 'conn');
    expect(shell.calls.map((c) => c.args)).toEqual([
      { projectId: 'p', limit: 5 },
      { path: '/x', connectionId: 'conn' },
    ]);
  });

  it('reject with the command error text', async () => {
    installFakeShell({ db_get_setting: () => Promise.reject('database is locked') });
    await expect(db.settings.get('k')).rejects.toBe('database is locked');
  });

  it('reject outside the shell', async () => {
    expect(inShell()).toBe(false);
    await expect(invoke('get_os_locale')).rejects.toBeTypeOf('string');
  });
});

describe('listen', () => {
  it('outside the shell gives a do-nothing unsubscribe that may be called again and again', async () => {
    const handler = vi.fn();
    const stop = await listen('fs-changed', handler);
    stop();
    stop();
    expect(handler).not.toHaveBeenCalled();
  });

  it('inside the shell delivers {event, payload} until unsubscribed', async () => {
    const shell = installFakeShell();
    const seen: unknown[] = [];
    const stop = await listen('pty-exit', (e) => seen.push(e.payload.id));
    shell.emit('pty-exit', { id: 'a' });
    stop();
    stop();
    shell.emit('pty-exit', { id: 'b' });
    expect(seen).toEqual(['a']);
  });

  it('takes only the names of native events, and types the payload by the name', async () => {
    installFakeShell();
    // @ts-expect-error a misspelt event name does not compile
    await listen('fs-change', () => {});
    // @ts-expect-error the payload of "pty-output" has no `port`
    await listen('pty-output', ({ payload }) => payload.port);
  });
});
