import { describe, expect, test } from 'vitest';

import { hasSectionBreak, MarkerCounter, MIN_GAP } from './outputMarkers';

describe('section breaks', () => {
  test.each([
    ['```ts\n', true],
    ['text\n```\n', true],
    ['───── title\n', true],
    ['──\n', false],
    ['---\n', true],
    ['-----   \n', true],
    ['--- not a rule\n', false],
    ['***\n', true],
    ['====\n', true],
    ['==\n', false],
    ['  ---\n', false],
    ['\x1b[90m---\x1b[0m\n', true],
    ['\x1b]0;title\x07```\n', true],
    ['plain output\n', false],
    ['1\r\n2\r\n---\r\n3\r\n', true],
    ['a\r***\rb', true],
    ['x---\n--- y\n', false],
    ['---  \t\nnext line\n', true],
    ['text ```\n', false],
  ])('%j -> %s', (chunk, expected) => {
    expect(hasSectionBreak(chunk)).toBe(expected);
  });
});

describe('the gap between markers', () => {
  const lines = (n: number) => 'x\n'.repeat(n);

  test('a break after 30 line feeds marks; another within 30 more does not', () => {
    const c = new MarkerCounter();
    expect(c.feed(lines(MIN_GAP - 1) + '```\n')).toBe(true); // 30 line feeds in all
    c.placed();
    expect(c.feed(lines(10) + '```\n')).toBe(false);
    expect(c.feed(lines(17) + '```\n')).toBe(false); // 29 since the marker
    expect(c.feed('```\n')).toBe(true);
  });

  test('a break before 30 line feeds does not mark; an unplaced marker keeps the count', () => {
    const c = new MarkerCounter();
    expect(c.feed(lines(5) + '---\n')).toBe(false);
    expect(c.feed(lines(30) + 'text\n')).toBe(false);
    expect(c.feed('---\n')).toBe(true);
    // Not placed (the emulator gave no marker): the next break still marks.
    expect(c.feed('***\n')).toBe(true);
  });
});
