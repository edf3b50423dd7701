import { beforeEach, describe, expect, test } from 'vitest';

import { useAppStore } from '@/store';

const tab = (id: string, label = id, command = 'shell') => ({ id, label, command });
const state = () => useAppStore.getState();
const ids = () => state().tabs.map((t) => t.id);

beforeEach(() => state().clearTabs());

describe('closing a tab', () => {
  test.each([
    // open tabs, shown, closed, shown afterwards
    [['a', 'b', 'c'], 'a', 'a', 'c'], // the last tab, not the neighbour
    [['a', 'b', 'c'], 'b', 'b', 'c'],
    [['a', 'b', 'c'], 'c', 'c', 'b'],
    [['a', 'b', 'c'], 'a', 'b', 'a'], // a hidden tab leaves the shown one alone
    [['a'], 'a', 'a', ''],
    [['a', 'b'], 'a', 'zz', 'a'], // an unknown id changes nothing
  ])('%j showing %s, close %s -> %s', (open, shown, closed, after) => {
    for (const id of open) state().addTab(tab(id));
    state().setActiveTab(shown);
    state().removeTab(closed);
    expect(state().activeTab).toBe(after);
  });

  test('drops the marks of the closed tab', () => {
    state().addTab(tab('a'));
    state().addTab(tab('b'));
    state().markExited('a');
    expect(state().notifiedTabs.has('a')).toBe(true);
    state().removeTab('a');
    expect(state().exitedTabs.has('a')).toBe(false);
    expect(state().notifiedTabs.has('a')).toBe(false);
  });
});

describe('reopen history', () => {
  test('keeps the ten most recent, newest first, and pops them in that order', () => {
    for (let i = 0; i < 11; i++) state().addTab(tab(`t${i}`, `label ${i}`, i === 0 ? 'shell' : `cmd${i}`));
    for (let i = 0; i < 11; i++) state().removeTab(`t${i}`);
    expect(state().closedTabs).toHaveLength(10);
    expect(state().closedTabs[0]).toEqual({ label: 'label 10', command: 'cmd10' });
    expect(state().closedTabs[9]).toEqual({ label: 'label 1', command: 'cmd1' });
    expect(state().popClosedTab()).toEqual({ label: 'label 10', command: 'cmd10' });
    expect(state().popClosedTab()).toEqual({ label: 'label 9', command: 'cmd9' });
    expect(state().closedTabs).toHaveLength(8);
  });

  test('an unknown id adds nothing and an empty history pops nothing', () => {
    state().removeTab('nope');
    expect(state().closedTabs).toEqual([]);
    expect(state().popClosedTab()).toBeUndefined();
  });

  test('clearTabs empties tabs, marks and history', () => {
    state().addTab(tab('a'));
    state().addTab(tab('b'));
    state().removeTab('a');
    state().markExited('b');
    state().clearTabs();
    expect(state()).toMatchObject({ tabs: [], activeTab: '', closedTabs: [] });
    expect(state().exitedTabs.size + state().notifiedTabs.size).toBe(0);
  });
});

describe('reorder', () => {
  test.each([
    [0, 2, ['b', 'c', 'a', 'd']],
    [3, 0, ['d', 'a', 'b', 'c']],
    [1, 1, ['a', 'b', 'c', 'd']],
    [2, 9, ['a', 'b', 'd', 'c']],
    [5, 0, ['a', 'b', 'c', 'd']], // no tab at the from-index
    [-1, 0, ['a', 'b', 'c', 'd']],
  ])('from %i to %i', (from, to, expected) => {
    for (const id of ['a', 'b', 'c', 'd']) state().addTab(tab(id));
    state().reorderTabs(from, to);
    expect(ids()).toEqual(expected);
  });
});

describe('exit marks', () => {
  test('a hidden tab is notified until shown; the shown tab only exits', () => {
    state().addTab(tab('a'));
    state().addTab(tab('b'));
    state().markExited('a');
    state().markExited('b');
    expect([...state().exitedTabs].sort()).toEqual(['a', 'b']);
    expect([...state().notifiedTabs]).toEqual(['a']);
    state().setActiveTab('a');
    expect(state().notifiedTabs.size).toBe(0);
    expect(state().exitedTabs.has('a')).toBe(true);
  });

  test('rename replaces only the label', () => {
    state().addTab(tab('a', 'one', 'claude'));
    state().renameTab('a', 'two');
    expect(state().tabs[0]).toEqual({ id: 'a', label: 'two', command: 'claude' });
  });
});
