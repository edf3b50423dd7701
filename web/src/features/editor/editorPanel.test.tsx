import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { TooltipProvider } from '@/shared/ui/tooltip';
import { installFakeShell, removeFakeShell, type Handler } from '@/test/fakeShell';
import { useAppStore } from '@/store';

import EditorPanel from './components/EditorPanel';
import { reloadCleanTabs } from './lib/diskSync';
import { installEditorKeys } from './lib/pageKeys';
import { destroyAllEditorViews, getViewEntry } from './lib/viewCache';
import { flushTabContent } from './store/editorSlice';

const state = () => useAppStore.getState();
const tabOf = (path: string) => state().editorTabs.find((t) => t.path === path);
let removeKeys: () => void = () => {};

function setup(handlers: Record<string, Handler>) {
  const shell = installFakeShell(handlers);
  removeKeys = installEditorKeys();
  return shell;
}

function typeInto(path: string, text: string) {
  const view = getViewEntry(path)!.view;
  act(() => {
    view.dispatch({ changes: { from: view.state.doc.length, insert: text } });
    flushTabContent();
  });
}

const renderPanel = () =>
  render(
    <TooltipProvider>
      <EditorPanel />
    </TooltipProvider>,
  );
const ctrlS = () => fireEvent.keyDown(window, { code: 'KeyS', key: 's', ctrlKey: true });

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  state().closeAllEditorTabs();
});
afterEach(() => {
  cleanup();
  removeKeys();
  destroyAllEditorViews();
  removeFakeShell();
});

describe('saving and closing', () => {
  test('Ctrl+S writes the shown dirty tab once; a clean tab writes nothing', async () => {
    const shell = setup({ write_file: () => null });
    state().setOpenFile('/p/a.txt', 'one');
    renderPanel();
    ctrlS();
    expect(shell.calls.filter((c) => c.cmd === 'write_file')).toHaveLength(0);
    typeInto('/p/a.txt', ' two');
    expect(screen.getByTestId('editor-tab').dataset.dirty).toBe('true');
    ctrlS();
    await waitFor(() => expect(tabOf('/p/a.txt')!.savedContent).toBe('one two'));
    expect(shell.calls.filter((c) => c.cmd === 'write_file').map((c) => c.args)).toEqual([
      { path: '/p/a.txt', content: 'one two', connectionId: null },
    ]);
    expect(screen.getByTestId('editor-tab').dataset.dirty).toBe('false');
  });

  test('a failed save keeps the tab dirty; a failed Save & close keeps it open and closes the dialog', async () => {
    setup({ write_file: () => Promise.reject('Permission denied') });
    state().setOpenFile('/p/ro.txt', 'x');
    renderPanel();
    typeInto('/p/ro.txt', 'y');
    ctrlS();
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('[Talvu] Failed to save file: Permission denied'));
    expect(tabOf('/p/ro.txt')!.savedContent).toBe('x');

    fireEvent.click(screen.getByLabelText('unsaved changes'));
    fireEvent.click(await screen.findByTestId('unsaved-save'));
    await waitFor(() => expect(screen.queryByTestId('unsaved-dialog')).toBeNull());
    expect(tabOf('/p/ro.txt')).toMatchObject({ content: 'xy', savedContent: 'x' });
    expect(getViewEntry('/p/ro.txt')).toBeDefined();
  });

  test('Discard closes the dirty tab and destroys its view; Escape closes a clean shown tab', async () => {
    const shell = setup({});
    state().setOpenFile('/p/a.txt', 'a');
    state().setOpenFile('/p/b.txt', 'b');
    renderPanel();
    typeInto('/p/b.txt', '!');
    fireEvent.click(screen.getAllByLabelText(/close tab|unsaved changes/)[1]);
    fireEvent.click(await screen.findByTestId('unsaved-discard'));
    await waitFor(() => expect(state().editorTabs.map((t) => t.path)).toEqual(['/p/a.txt']));
    expect(getViewEntry('/p/b.txt')).toBeUndefined();
    expect(shell.calls).toEqual([]);
    await waitFor(() => expect(getViewEntry('/p/a.txt')).toBeDefined());
    fireEvent.keyDown(document.body, { key: 'Escape', code: 'Escape' });
    expect(state().editorTabs).toEqual([]);
    expect(getViewEntry('/p/a.txt')).toBeUndefined();
  });
});

describe('files changed on disk', () => {
  test('a clean tab and its editor take the new text; a dirty tab keeps its edits', async () => {
    const disk: Record<string, string> = { '/p/clean.txt': 'new text', '/p/dirty.txt': 'new other' };
    const shell = setup({ read_file: (a) => disk[a.path as string] });
    state().setOpenFile('/p/dirty.txt', 'old other');
    state().setOpenFile('/p/clean.txt', 'old text');
    renderPanel();
    await waitFor(() => expect(getViewEntry('/p/clean.txt')).toBeDefined());
    act(() => state().setActiveEditorTab('/p/dirty.txt'));
    typeInto('/p/dirty.txt', ' mine');
    await act(() => reloadCleanTabs());
    expect(shell.calls.map((c) => c.args.path)).toEqual(['/p/clean.txt']);
    expect(tabOf('/p/clean.txt')).toMatchObject({ content: 'new text', savedContent: 'new text' });
    expect(getViewEntry('/p/clean.txt')!.view.state.doc.toString()).toBe('new text');
    expect(tabOf('/p/dirty.txt')).toMatchObject({ content: 'old other mine', savedContent: 'old other' });
  });
});

describe('switching tabs', () => {
  test('a hidden view keeps its history and cursor, and takes settings changed while hidden', async () => {
    setup({});
    state().setOpenFile('/p/a.txt', 'alpha');
    state().setOpenFile('/p/b.txt', 'beta');
    act(() => state().setActiveEditorTab('/p/a.txt'));
    renderPanel();
    typeInto('/p/a.txt', '!');
    const a = getViewEntry('/p/a.txt')!.view;
    act(() => a.dispatch({ selection: { anchor: 2 } }));
    act(() => state().setActiveEditorTab('/p/b.txt'));
    expect(a.dom.isConnected).toBe(false);
    act(() => state().updateSettings({ wordWrap: true }));
    act(() => state().setActiveEditorTab('/p/a.txt'));
    expect(getViewEntry('/p/a.txt')!.view).toBe(a);
    expect(a.dom.isConnected).toBe(true);
    expect(a.contentDOM.classList.contains('cm-lineWrapping')).toBe(true);
    expect(a.state.selection.main.head).toBe(2);
    expect(state().cursorInfo).toEqual({ line: 1, col: 3, selected: 0 });
    const { undo } = await import('@codemirror/commands');
    act(() => {
      undo(a);
      flushTabContent();
    });
    expect(tabOf('/p/a.txt')!.content).toBe('alpha');
  });
});
