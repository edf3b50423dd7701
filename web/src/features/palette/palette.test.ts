import { describe, expect, it } from 'vitest';

import { refreshedAddress } from './components/CommandPalette';
import { fuzzyScore, matchShortcut, terminalKeepsKey, type KeyPress } from './lib/shortcuts';

const key = (code: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  code,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});
const ctrl = (code: string, more: Partial<KeyPress> = {}) => key(code, { ctrlKey: true, ...more });

describe('shortcuts', () => {
  it.each([
    [ctrl('KeyS'), 'save'],
    [key('KeyS', { metaKey: true }), 'save'],
    [ctrl('KeyK'), 'palette'],
    [ctrl('KeyT'), 'newTerminal'],
    [ctrl('KeyT', { shiftKey: true }), 'reopenTab'],
    [ctrl('KeyW'), 'closeTab'],
    [ctrl('KeyB'), 'sidebar'],
    [ctrl('KeyP'), 'fileSearch'],
    [ctrl('Comma'), 'settings'],
    [ctrl('Backslash'), 'preview'],
    [ctrl('KeyL', { shiftKey: true }), 'relaunch'],
    [ctrl('Digit3'), { tab: 3 }],
    [key('Escape'), 'escape'],
    [ctrl('KeyS', { altKey: true }), null],
    [ctrl('KeyS', { shiftKey: true }), null],
    [key('KeyS'), null],
    [ctrl('Digit0'), null],
  ])('%o means %o', (press, action) => {
    expect(matchShortcut(press)).toEqual(action);
  });

  it.each([
    [ctrl('KeyW'), true],
    [ctrl('KeyC'), true],
    [ctrl('Space'), true],
    [ctrl('Digit5'), true],
    [ctrl('Backslash'), true],
    [ctrl('Digit2'), false],
    [ctrl('Digit9'), false],
    [ctrl('Comma'), false],
    [ctrl('KeyT', { shiftKey: true }), false],
  ])('a focused terminal keeps %o: %s', (press, kept) => {
    expect(terminalKeepsKey(press)).toBe(kept);
  });
});

describe('palette', () => {
  it('matches letters in order and ranks word starts and runs first', () => {
    expect(fuzzyScore('Settings', 'xyz')).toBeNull();
    expect(fuzzyScore('Settings', 'stg')).not.toBeNull();
    expect(fuzzyScore('New terminal', 'ter')!).toBeGreaterThan(fuzzyScore('Refresh preview panel', 'ter') ?? -1);
    expect(fuzzyScore('Open project…', '')).toBe(0);
  });

  it('a refreshed address keeps everything before its first "?"', () => {
    expect(refreshedAddress('http://localhost:3000/a?x=1&_r=5', 9)).toBe('http://localhost:3000/a?_r=9');
    expect(refreshedAddress('http://localhost:3000/', 9)).toBe('http://localhost:3000/?_r=9');
  });
});
