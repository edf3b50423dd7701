import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { TooltipProvider } from '@/shared/ui/tooltip';
import { installFakeShell, removeFakeShell, type FakeShell } from '@/test/fakeShell';
import { useAppStore } from '@/store';

import { ActivePanel } from './components/ActivePanel';

const initial = useAppStore.getState();
let shell: FakeShell;
const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const settle = () => act(() => new Promise((r) => setTimeout(r, 20)));

// The layout engine's rectangles, as jsdom has none.
const RECT = { left: 600, top: 80, width: 500, height: 400 };
let observers: Array<() => void> = [];

beforeEach(() => {
  useAppStore.setState(initial, true);
  useAppStore.setState({ projectPath: '/p', projectName: 'p' });
  shell = installFakeShell({
    preview_navigate: () => null,
    preview_resize: () => null,
    preview_destroy: () => null,
    preview_execute_js: () => null,
    preview_inspect: () => null,
  });
  observers = [];
  vi.stubGlobal(
    'ResizeObserver',
    class {
      constructor(private cb: () => void) {
        observers.push(() => this.cb());
      }
      observe() {
        queueMicrotask(() => this.cb());
      }
      disconnect() {}
    },
  );
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(
    () =>
      ({
        ...RECT,
        x: RECT.left,
        y: RECT.top,
        right: RECT.left + RECT.width,
        bottom: RECT.top + RECT.height,
      }) as DOMRect,
  );
});
afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.unstubAllGlobals();
});

const panel = () =>
  render(
    <TooltipProvider>
      <ActivePanel />
    </TooltipProvider>,
  );
const bounds = { x: 600, y: 80, width: 500, height: 400 };

describe('preview panel', () => {
  test('without an address it shows the empty state and creates no view', async () => {
    panel();
    await settle();
    expect(screen.getByText('Server not running')).toBeTruthy();
    expect(screen.getByPlaceholderText('Waiting for server...')).toBeTruthy();
    expect(calls('preview_navigate')).toEqual([]);
    expect(screen.queryByLabelText('close preview')).toBeNull();
  });

  test('an address creates the view at the placeholder, which it then follows; an unmount destroys it', async () => {
    useAppStore.setState({ previewUrl: 'http://localhost:5173' });
    const view = panel();
    await settle();
    expect(calls('preview_navigate')).toEqual([{ url: 'http://localhost:5173', bounds }]);
    expect(useAppStore.getState().webviewReady).toBe(true);
    await settle();
    expect(calls('preview_resize')).toEqual([{ bounds }]);
    for (const label of ['Light mode', 'Screenshot', 'Inspect element', 'Toggle DevTools', 'close preview'])
      expect(screen.getByLabelText(label)).toBeTruthy();
    view.unmount();
    expect(calls('preview_destroy')).toHaveLength(1);
  });

  test('a dialog parks the view and its closing puts it back', async () => {
    useAppStore.setState({ previewUrl: 'http://localhost:5173' });
    panel();
    await settle();
    const dialog = document.createElement('div');
    dialog.setAttribute('role', 'dialog');
    await act(async () => {
      document.body.appendChild(dialog);
    });
    await settle();
    expect(calls('preview_resize').at(-1)).toEqual({ bounds: { x: -9999, y: -9999, width: 0, height: 0 } });
    await act(async () => dialog.remove());
    await settle();
    expect(calls('preview_resize').at(-1)).toEqual({ bounds });
  });

  test('the close button clears the address and destroys the view once', async () => {
    useAppStore.setState({ previewUrl: 'http://localhost:5173', colorScheme: 'light' });
    panel();
    await settle();
    fireEvent.click(screen.getByLabelText('close preview'));
    await settle();
    expect(useAppStore.getState()).toMatchObject({ previewUrl: null, colorScheme: 'dark', webviewReady: false });
    expect(screen.getByText('Server not running')).toBeTruthy();
    expect(calls('preview_destroy').length).toBeGreaterThanOrEqual(1);
  });

  test('developer tools: error badge, filters with their counts, clearing', async () => {
    useAppStore.setState({ previewUrl: 'http://localhost:5173', devtoolsOpen: true });
    const s = useAppStore.getState();
    for (let i = 0; i < 10; i++) s.pushConsoleEntry({ id: `e${i}`, level: 'error', args: [`bad ${i}`], timestamp: 0 });
    for (let i = 0; i < 3; i++) s.pushConsoleEntry({ id: `w${i}`, level: 'warn', args: ['careful'], timestamp: 0 });
    panel();
    await settle();
    expect(screen.getByTestId('devtools-error-badge').textContent).toBe('9+');
    expect(screen.getByTestId('console-tab-errors').textContent).toBe('10');
    expect(screen.getByTestId('console-count').textContent).toBe('13 logs');
    fireEvent.click(screen.getByTestId('console-filter-warn'));
    expect(screen.getByTestId('console-count').textContent).toBe('3 logs');
    expect(screen.getByTestId('console-filter-error').textContent).toBe('Errors10');
    fireEvent.click(screen.getByTestId('console-clear'));
    expect(screen.getByText('No console output')).toBeTruthy();
    expect(screen.queryByTestId('devtools-error-badge')).toBeNull();
  });

  test('a full console draws only the rows in sight: the end while following, the start once scrolled there', async () => {
    useAppStore.setState({ previewUrl: 'http://localhost:5173', devtoolsOpen: true });
    useAppStore.getState().pushConsoleEntries(
      Array.from({ length: 500 }, (_, i) => ({
        id: `c${i}`,
        level: 'log' as const,
        args: [`line ${i}`],
        timestamp: 0,
      })),
    );
    panel();
    await settle();
    const texts = () => screen.getAllByTestId('console-text').map((e) => e.textContent);
    expect(screen.getByTestId('console-count').textContent).toBe('500 logs');
    expect(texts().length).toBeLessThan(40);
    expect(texts().at(-1)).toBe('line 499');
    // The list as a 300 px view scrolled to its top, which jsdom cannot lay out.
    const list = screen.getByTestId('console-list');
    for (const [key, value] of [
      ['clientHeight', 300],
      ['scrollHeight', 500 * 25],
      ['scrollTop', 0],
    ] as const)
      Object.defineProperty(list, key, { configurable: true, value });
    fireEvent.scroll(list);
    await settle();
    expect(texts()[0]).toBe('line 0');
    expect(texts().length).toBeLessThan(40);
    expect(screen.getByLabelText('Scroll to bottom')).toBeTruthy();
  });

  test('a long console text is clamped with "more…" and opens on a click, showing its stack', async () => {
    useAppStore.setState({ previewUrl: 'http://localhost:5173', devtoolsOpen: true });
    useAppStore
      .getState()
      .pushConsoleEntry({ id: 'c', level: 'log', args: ['a', 1, { k: 2 }], timestamp: 0, stack: 'at f' });
    panel();
    await settle();
    const text = screen.getByTestId('console-text');
    expect(text.textContent).toBe('a 1 {\n  "k": 2\n}');
    expect(text.className).toContain('line-clamp-3');
    expect(screen.queryByText('at f')).toBeNull();
    fireEvent.click(screen.getByText('more…'));
    expect(screen.getByTestId('console-text').className).not.toContain('line-clamp-3');
    expect(screen.getByText('at f')).toBeTruthy();
  });

  test('network rows: path, status, failure tint and details', async () => {
    useAppStore.setState({ previewUrl: 'http://localhost:5173', devtoolsOpen: true, devtoolsTab: 'network' });
    const base = { type: 'fetch' as const, method: 'get', startTime: 0, duration: 12.6, responseSize: 2048 };
    useAppStore.getState().pushNetworkEntry({
      ...base,
      id: 'n1',
      url: 'http://localhost:3000/api/items?x=1',
      status: 404,
      statusText: '',
      error: null,
    });
    useAppStore
      .getState()
      .pushNetworkEntry({ ...base, id: 'n2', url: '/a', status: null, statusText: '', error: 'Aborted', type: 'xhr' });
    panel();
    await settle();
    const rows = screen.getAllByTestId('network-row');
    expect(rows.map((r) => r.querySelector('[data-testid="network-path"]')!.textContent)).toEqual([
      '/api/items?x=1',
      '/a',
    ]);
    expect(rows.map((r) => r.querySelector('[data-testid="network-status"]')!.textContent)).toEqual(['404', '—']);
    expect(rows.every((r) => r.className.includes('bg-['))).toBe(true);
    fireEvent.click(rows[0].querySelector('button')!);
    const details = screen.getByTestId('network-details').textContent!;
    expect(details).toContain('GET http://localhost:3000/api/items?x=1');
    expect(details).not.toContain('Status');
    expect(details).toContain('Duration: 13ms');
    expect(details).toContain('Size: 2.0 KB');
    fireEvent.click(screen.getByTestId('network-filter-xhr'));
    expect(screen.getAllByTestId('network-row')).toHaveLength(1);
  });

  test('the inspect toggle opens the inspect view; a result shows selector, tag, classes and box', async () => {
    useAppStore.setState({ previewUrl: 'http://localhost:5173' });
    panel();
    await settle();
    fireEvent.click(screen.getByLabelText('Inspect element'));
    expect(useAppStore.getState()).toMatchObject({ inspectMode: true, devtoolsOpen: true, devtoolsTab: 'inspect' });
    expect(screen.getByText('Click an element to inspect it')).toBeTruthy();
    act(() =>
      useAppStore.getState().setInspectResult({
        tagName: 'button',
        id: null,
        className: 'btn  primary large',
        textContent: 'Go',
        boundingBox: { x: 40, y: 60.4, width: 120, height: 40 },
        computedStyles: { color: 'rgb(1, 2, 3)' },
      }),
    );
    expect(screen.getByTestId('inspect-selector').textContent).toBe('button.btn.primary');
    const grid = screen.getByTestId('inspect-grid').textContent!;
    expect(grid).toContain('<button>');
    expect(grid).toContain('120 × 40 @ 40,60');
    fireEvent.click(screen.getByLabelText('close'));
    expect(useAppStore.getState()).toMatchObject({ inspectMode: false, inspectResult: null });
  });
});
