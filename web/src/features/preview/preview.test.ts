import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { installFakeShell, removeFakeShell, type FakeShell } from '@/test/fakeShell';
import type { ConsoleEntry, NetworkEntry } from '@/shared/lib/types';
import { useAppStore } from '@/store';

import { previewFeature } from '.';
import { errorBadge } from './components/PreviewToolbar';
import { emulationScript } from './lib/colorScheme';
import { guessFromPackageJson, serverConfigFor, splitCommandLine } from './lib/devServer';
import {
  compactSelector,
  displayPath,
  formatBox,
  formatClock,
  formatConsoleArg,
  formatConsoleArgs,
  formatDuration,
  formatSize,
  isLongText,
  levelBadge,
  statusTone,
} from './lib/format';
import { frameQueue } from './lib/frameQueue';
import { coveredByOverlay } from './lib/placement';
import { decodeDataUrl } from './lib/screenshot';
import { MAX_DEVTOOLS_ENTRIES, PARKED_BOUNDS } from './store/previewSlice';

const state = () => useAppStore.getState();
let shell: FakeShell;
const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const flush = () => new Promise((r) => setTimeout(r, 0));

const initial = {
  previewUrl: null,
  viewport: 'desktop' as const,
  colorScheme: 'dark' as const,
  webviewReady: false,
  webviewBounds: null,
  panelDragging: false,
  serverId: null,
  serverStatus: 'idle' as const,
  servers: [],
  consoleLogs: [],
  networkEntries: [],
  devtoolsOpen: false,
  devtoolsTab: 'console' as const,
  consoleFilter: 'all' as const,
  inspectMode: false,
  inspectResult: null,
};

const consoleEntry = (n: number, level: ConsoleEntry['level'] = 'log'): ConsoleEntry => ({
  id: `console-0-${n}`,
  level,
  args: [n],
  timestamp: n,
});

const networkEntry = (n: number): NetworkEntry => ({
  id: `net-0-${n}`,
  type: 'fetch',
  method: 'GET',
  url: `/${n}`,
  status: 200,
  statusText: 'OK',
  startTime: n,
  duration: 1,
  responseSize: 1,
  error: null,
});

beforeEach(() => {
  useAppStore.setState({ ...initial, previewOpen: true });
  shell = installFakeShell({
    db_set_setting: () => null,
    preview_resize: () => null,
    preview_destroy: () => null,
    preview_set_color_scheme: () => null,
    preview_execute_js: () => null,
    preview_start_server: () => 'server-7',
    preview_stop_server: () => null,
    preview_list_servers: () => [],
  });
});
afterEach(() => removeFakeShell());

describe('preview store', () => {
  test('starts with every field at its initial value and the panel open', () => {
    const s = state();
    for (const [k, v] of Object.entries(initial)) expect(s[k as keyof typeof s], k).toEqual(v);
    expect(s.previewOpen).toBe(true);
  });

  test.each([
    ['setPreviewOpen false', () => state().setPreviewOpen(false), false, 'false'],
    ['togglePreview from open', () => state().togglePreview(), false, 'false'],
  ])('%s writes the setting and the field', async (_n, act, open, text) => {
    act();
    expect(state().previewOpen).toBe(open);
    await flush();
    expect(calls('db_set_setting')).toEqual([{ key: 'previewOpen', value: text }]);
  });

  test.each([
    ['setViewport', () => state().setViewport('tablet'), { viewport: 'tablet' }],
    ['setDevtoolsOpen', () => state().setDevtoolsOpen(true), { devtoolsOpen: true }],
    ['toggleDevtools', () => state().toggleDevtools(), { devtoolsOpen: true }],
    ['setDevtoolsTab', () => state().setDevtoolsTab('network'), { devtoolsTab: 'network' }],
    ['setInspectMode', () => state().setInspectMode(true), { inspectMode: true }],
    ['setConsoleFilter', () => state().setConsoleFilter('warn'), { consoleFilter: 'warn' }],
    ['setWebviewReady', () => state().setWebviewReady(true), { webviewReady: true }],
  ])('%s sets its field', (_n, act, expected) => {
    act();
    expect(state()).toMatchObject(expected);
  });

  test('setColorScheme sets the field and tells the page', async () => {
    state().setColorScheme('light');
    expect(state().colorScheme).toBe('light');
    await flush();
    expect(calls('preview_set_color_scheme')).toEqual([{ scheme: 'light' }]);
    expect(String(calls('preview_execute_js')[0]?.expression)).toContain('"light"');
  });

  test('bounds move the view, except while the splitter is dragged; the drag parks it and puts it back', async () => {
    const a = { x: 10, y: 40, width: 300, height: 200 };
    const b = { x: 20, y: 40, width: 280, height: 200 };
    state().updateWebviewBounds(a);
    state().setPanelDragging(true);
    state().updateWebviewBounds(b);
    expect(state().webviewBounds).toEqual(b);
    await flush();
    expect(calls('preview_resize')).toEqual([{ bounds: a }, { bounds: PARKED_BOUNDS }]);
    state().setPanelDragging(false);
    expect(calls('preview_resize')).toHaveLength(2);
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    expect(calls('preview_resize')).toEqual([{ bounds: a }, { bounds: PARKED_BOUNDS }, { bounds: b }]);
  });

  test('destroyWebview resets the view fields at once and destroys the view', async () => {
    useAppStore.setState({
      webviewReady: true,
      webviewBounds: { x: 0, y: 0, width: 1, height: 1 },
      previewUrl: 'http://localhost:5173',
      colorScheme: 'light',
    });
    state().destroyWebview();
    expect(state()).toMatchObject({ webviewReady: false, webviewBounds: null, previewUrl: null, colorScheme: 'dark' });
    await flush();
    expect(calls('preview_destroy')).toHaveLength(1);
  });

  test('a started server runs until it is ready, then points the preview at its port; stop marks it stopped', async () => {
    const config = { name: 'site', command: 'python3', args: ['-m', 'http.server'], cwd: '/p' };
    await state().startServer(config);
    expect(calls('preview_start_server')).toEqual([{ config }]);
    expect(state()).toMatchObject({ serverId: 'server-7', serverStatus: 'starting' });
    state().setServerReady('server-other', 1);
    expect(state().serverStatus).toBe('starting');
    state().setServerReady('server-7', 8123);
    expect(state()).toMatchObject({ serverStatus: 'running', previewUrl: 'http://localhost:8123' });
    await state().stopServer();
    expect(calls('preview_stop_server')).toEqual([{ id: 'server-7' }]);
    expect(state().serverStatus).toBe('stopped');
    expect(calls('preview_list_servers').length).toBeGreaterThanOrEqual(2);
  });

  test('a server that was ready before its id came back is taken as running from the listing', async () => {
    shell = installFakeShell({
      preview_start_server: () => 'server-1',
      preview_list_servers: () => [{ id: 'server-1', name: 's', port: 4000, status: 'running', started_at: 1 }],
    });
    await state().startServer({ name: 's', command: 'x', args: [] });
    expect(state()).toMatchObject({ serverStatus: 'running', previewUrl: 'http://localhost:4000' });
  });

  test('a failed start goes back to idle; stop without a server does nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    shell = installFakeShell({ preview_start_server: () => Promise.reject('Failed to spawn server: nope') });
    await state().startServer({ name: 's', command: 'nope', args: [] });
    expect(state()).toMatchObject({ serverStatus: 'idle', serverId: null });
    expect(error).toHaveBeenCalledWith('[Preview] start server:', 'Failed to spawn server: nope');
    await state().stopServer();
    expect(calls('preview_stop_server')).toEqual([]);
  });

  test('setServerStopped only for its own server', () => {
    useAppStore.setState({ serverId: 'server-2', serverStatus: 'running' });
    state().setServerStopped('server-3');
    expect(state().serverStatus).toBe('running');
    state().setServerStopped('server-2');
    expect(state().serverStatus).toBe('stopped');
  });

  test.each([
    [
      'console',
      (n: number) => state().pushConsoleEntry(consoleEntry(n)),
      () => state().consoleLogs,
      () => state().clearConsole(),
    ],
    [
      'network',
      (n: number) => state().pushNetworkEntry(networkEntry(n)),
      () => state().networkEntries,
      () => state().clearNetwork(),
    ],
    [
      'console in bursts',
      (n: number) => state().pushConsoleEntries([consoleEntry(n)]),
      () => state().consoleLogs,
      () => state().clearConsole(),
    ],
  ])('%s keeps the last 500 entries in arrival order until cleared', (_n, push, list, clear) => {
    for (let i = 0; i < MAX_DEVTOOLS_ENTRIES; i++) push(i);
    expect(list()).toHaveLength(500);
    expect(list()[0].id).toMatch(/-0$/);
    push(500);
    expect(list()).toHaveLength(500);
    expect(list()[0].id).toMatch(/-1$/);
    expect(list()[499].id).toMatch(/-500$/);
    clear();
    expect(list()).toEqual([]);
  });

  test('a burst longer than the bound keeps its own last 500', () => {
    state().pushConsoleEntries([consoleEntry(-1)]);
    state().pushConsoleEntries(Array.from({ length: 600 }, (_, i) => consoleEntry(i)));
    expect(state().consoleLogs).toHaveLength(500);
    expect(state().consoleLogs[0].args).toEqual([100]);
    state().pushConsoleEntries([]);
    expect(state().consoleLogs).toHaveLength(500);
  });

  test('inspect results are set and cleared', () => {
    const r = {
      tagName: 'a',
      id: null,
      className: null,
      textContent: '',
      boundingBox: { x: 0, y: 0, width: 1, height: 1 },
      computedStyles: {},
    };
    state().setInspectResult(r);
    expect(state().inspectResult).toEqual(r);
    state().clearInspectResult();
    expect(state().inspectResult).toBeNull();
  });
});

describe('preview events', () => {
  test('console and network events become entries; a level outside the five is "log"', async () => {
    const stop = await previewFeature.subscribe!();
    shell.emit('preview://console', { level: 'trace', args: ['t'], timestamp: 5 });
    shell.emit('preview://console', { level: 'error', args: ['x'], timestamp: 6, stack: 's' });
    await Promise.resolve();
    shell.emit('preview://network', {
      method: 'GET',
      url: '/missing',
      status: 404,
      statusText: 'Not Found',
      reqType: 'fetch',
      startTime: 1,
      duration: 2,
      responseSize: 7,
      error: null,
    });
    stop();
    const [a, b] = state().consoleLogs;
    expect(a).toMatchObject({ level: 'log', args: ['t'], timestamp: 5 });
    expect(a.id).toMatch(/^console-\d+-0$/);
    expect(b).toMatchObject({ level: 'error', stack: 's' });
    expect(b.id).toMatch(/^console-\d+-1$/);
    expect(state().networkEntries[0]).toMatchObject({ type: 'fetch', status: 404, url: '/missing' });
    expect(state().networkEntries[0].id).toMatch(/^net-\d+-0$/);
  });

  test('server events reach only the server the panel started', async () => {
    const stop = await previewFeature.subscribe!();
    useAppStore.setState({ serverId: 'server-1', serverStatus: 'starting' });
    shell.emit('preview://server-ready', { id: 'server-1', port: 3001, url: 'http://localhost:3001' });
    expect(state()).toMatchObject({ serverStatus: 'running', previewUrl: 'http://localhost:3001' });
    shell.emit('preview://server-exit', { id: 'server-1' });
    expect(state().serverStatus).toBe('stopped');
    stop();
  });
});

describe('developer-tools formatting', () => {
  test.each([
    [null, 'null'],
    [undefined, 'undefined'],
    ['__undefined__', 'undefined'],
    ['text', 'text'],
    [1.5, '1.5'],
    [false, 'false'],
    [{ __type: 'Error', message: 'boom', stack: 's' }, 'boom'],
    [{ k: 2 }, '{\n  "k": 2\n}'],
    [[1, 2], '[\n  1,\n  2\n]'],
  ])('console argument %j reads %j', (arg, text) => {
    expect(formatConsoleArg(arg)).toBe(text);
  });

  test('arguments join with spaces; an object spreads over lines, which makes the text long', () => {
    const text = formatConsoleArgs(['a', 1, { k: 2 }]);
    expect(text).toBe('a 1 {\n  "k": 2\n}');
    expect(text.split('\n')).toHaveLength(3);
    expect(isLongText(text)).toBe(true);
  });

  test.each([
    ['x'.repeat(200), false],
    ['x'.repeat(201), true],
    ['a\nb', true],
  ])('a text of %#: long is %s', (text, long) => {
    expect(isLongText(text)).toBe(long);
  });

  test.each([
    ['log', ''],
    ['error', 'ERR'],
    ['warn', 'WAR'],
    ['info', 'INF'],
    ['debug', 'DEB'],
    ['trace', ''],
  ])('level %s has the badge %j', (level, badge) => {
    expect(levelBadge(level)).toBe(badge);
  });

  test.each([
    [null, '…'],
    [0.4, '<1ms'],
    [12.6, '13ms'],
    [1530, '1.5s'],
  ])('duration %s reads %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  test.each([
    [null, ''],
    [512, '512 B'],
    [2048, '2.0 KB'],
    [3145728, '3.0 MB'],
  ])('size %s reads %j', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  test.each([
    ['/api/items?x=1', '/api/items?x=1'],
    ['http://localhost:3000/api/items?x=1', '/api/items?x=1'],
    ['not a url', 'not a url'],
  ])('the path column of %s is %s', (url, path) => {
    expect(displayPath(url)).toBe(path);
  });

  test.each([
    [null, 'none'],
    [101, 'secondary'],
    [204, 'emerald'],
    [304, 'sky'],
    [404, 'amber'],
    [503, 'red'],
  ])('status %s is coloured %s', (status, tone) => {
    expect(statusTone(status)).toBe(tone);
  });

  test.each([
    [{ tagName: 'button', id: null, className: 'btn  primary large' }, 'button.btn.primary'],
    [{ tagName: 'div', id: 'main', className: 'a b' }, 'div#main.a.b'],
    [{ tagName: 'p', id: '', className: '' }, 'p'],
  ])('the selector of %j is %s', (r, text) => {
    expect(compactSelector(r)).toBe(text);
  });

  test('the box is rounded: width × height @ x,y', () => {
    expect(formatBox({ x: 10.4, y: 20.6, width: 100.5, height: 49.4 })).toBe('101 × 49 @ 10,21');
  });

  test.each([
    [0, null],
    [1, '1'],
    [9, '9'],
    [10, '9+'],
  ])('%s kept errors badge as %s', (n, badge) => {
    expect(errorBadge(n)).toBe(badge);
  });
});

describe('dev server command', () => {
  test.each([
    ['python3 -m http.server', ['python3', '-m', 'http.server']],
    ['  npm   run dev ', ['npm', 'run', 'dev']],
    [`node "my server.js" --name 'a b' x\\ y`, ['node', 'my server.js', '--name', 'a b', 'x y']],
    [`echo "a\\"b" ''`, ['echo', 'a"b', '']],
    ['echo "open', null],
    ['', []],
  ])('%j splits into %j', (line, words) => {
    expect(splitCommandLine(line)).toEqual(words);
  });

  test.each([
    ['{"scripts":{"dev":"vite","start":"node s"}}', 'npm run dev'],
    ['{"scripts":{"start":"node s"}}', 'npm start'],
    ['{"name":"x"}', null],
    ['not json', null],
    [null, null],
  ])('package.json %j suggests %j', (text, command) => {
    expect(guessFromPackageJson(text)).toBe(command);
  });

  test('the config runs in the project without a shell, with unbuffered Python output', () => {
    expect(serverConfigFor('python3 -m http.server 0', '/p', 'site')).toEqual({
      name: 'site',
      command: 'python3',
      args: ['-m', 'http.server', '0'],
      cwd: '/p',
      env: { PYTHONUNBUFFERED: '1', BROWSER: 'none' },
    });
    expect(serverConfigFor('  ', '/p', 'site')).toBeNull();
  });
});

describe('screenshots and overlays', () => {
  test('a PNG data address decodes to its bytes; other texts do not', () => {
    expect(decodeDataUrl('data:image/png;base64,iVBORw==')).toEqual({
      type: 'image/png',
      bytes: new Uint8Array([0x89, 0x50, 0x4e, 0x47]),
    });
    expect(decodeDataUrl('data:text/html;base64,PGI+')).toBeNull();
    expect(decodeDataUrl('data:image/png;base64,%%%')).toBeNull();
  });

  test('a dialog covers the view; a popover only where it overlaps it', () => {
    const bounds = { x: 500, y: 40, width: 400, height: 400 };
    document.body.innerHTML = '<div id="root"></div>';
    expect(coveredByOverlay(document, bounds)).toBe(false);
    const popper = document.createElement('div');
    popper.setAttribute('data-radix-popper-content-wrapper', '');
    popper.innerHTML = '<div role="dialog"></div>';
    const at = (x: number) =>
      (popper.getBoundingClientRect = () => ({ left: x, right: x + 100, top: 50, bottom: 150 }) as DOMRect);
    document.body.appendChild(popper);
    at(0);
    expect(coveredByOverlay(document, bounds)).toBe(false);
    at(450);
    expect(coveredByOverlay(document, bounds)).toBe(true);
    popper.remove();
    document.body.insertAdjacentHTML('beforeend', '<div role="dialog"></div>');
    expect(coveredByOverlay(document, null)).toBe(true);
    document.body.innerHTML = '';
  });
});

describe('colour scheme in the previewed page', () => {
  test("the page's scheme rules and queries follow each switch", () => {
    document.head.innerHTML =
      '<style>@media (prefers-color-scheme: dark) { body { color: red } } @media print { p { color: blue } }</style>';
    const asked: string[] = [];
    const w = window as unknown as { matchMedia: (q: string) => unknown; __talvuScheme?: unknown };
    w.matchMedia = (q: string) => {
      asked.push(q);
      return { matches: false };
    };
    const rules = () =>
      Array.from((document.styleSheets[0] as CSSStyleSheet).cssRules).map((r) => (r as CSSMediaRule).media.mediaText);
    new Function(emulationScript('light'))();
    expect(rules()).toEqual(['(max-width: 0px) and (min-width: 1px)', 'print']);
    new Function(emulationScript('dark'))();
    expect(rules()).toEqual(['(min-width: 0px)', 'print']);
    w.matchMedia('(prefers-color-scheme: dark)');
    w.matchMedia('(prefers-color-scheme: light), print');
    expect(asked).toEqual(['(min-width: 0px)', '(max-width: 0px) and (min-width: 1px), print']);
    delete w.__talvuScheme;
    document.head.innerHTML = '';
  });
});

describe('console flood', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  test('a burst reaches the store once, on the next frame, with only the lines that are kept', () => {
    vi.useFakeTimers();
    const delivered: number[][] = [];
    const q = frameQueue<number>((items) => delivered.push(items), 3);
    for (let i = 0; i < 10; i++) q.push(i);
    expect(delivered).toEqual([]);
    vi.advanceTimersToNextFrame();
    expect(delivered).toEqual([[7, 8, 9]]);
    // Nothing queued: the next frame hands on nothing.
    vi.advanceTimersToNextFrame();
    expect(delivered).toHaveLength(1);
  });

  test('without frames (a hidden page) the lines still arrive; leaving hands on what is queued', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const frames = vi.spyOn(window, 'requestAnimationFrame').mockReturnValue(1);
    vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => {});
    const delivered: string[][] = [];
    const q = frameQueue<string>((items) => delivered.push(items), 500);
    q.push('a');
    q.push('b');
    expect(frames).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(100);
    expect(delivered).toEqual([['a', 'b']]);
    q.push('c');
    q.flush();
    expect(delivered).toEqual([['a', 'b'], ['c']]);
    vi.advanceTimersByTime(200);
    expect(delivered).toHaveLength(2);
    vi.restoreAllMocks();
  });

  test('the clock reads 24-hour local time, and nothing for a time no date holds', () => {
    const at = new Date(2024, 0, 2, 13, 4, 5).getTime();
    expect(formatClock(at)).toBe('13:04:05');
    expect(formatClock(new Date(2024, 0, 2, 0, 0, 9).getTime())).toBe('00:00:09');
    expect(formatClock(Number.NaN)).toBe('');
    expect(formatClock(1e300)).toBe('');
  });
});
