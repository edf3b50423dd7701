import { describe, expect, test } from 'vitest';

import { findFileLinks, linkPosition, resolveFileLink } from './fileLinks';

describe('file links in a line', () => {
  test.each([
    ['error in src/app.ts:12:5 here', [[9, 'src/app.ts:12:5']]],
    ['see ./README.md', [[4, './README.md']]],
    ['cat /etc/hosts.conf', [[4, '/etc/hosts.conf']]],
    ['open docs/notes.pdf', []],
    ['/home/u/a.ts', [[0, '/home/u/a.ts']]], // not also home/u/a.ts
    ['src/lib/a.ts', [[0, 'src/lib/a.ts']]], // not also /lib/a.ts
    // The relative match after "://" is skipped; the absolute one from the second
    // "/" is found, and the web-address link, asked first, wins that range.
    ['https://example.com/app.js and lib/x.py', [[7, '/example.com/app.js'], [31, 'lib/x.py']]],
    ['see http://h/x/y.ts', [[10, '/h/x/y.ts']]],
    ['two: a/b.rs:3 and c/d.go', [[5, 'a/b.rs:3'], [18, 'c/d.go']]],
    ['Cargo/Foo.TOML   ', [[0, 'Cargo/Foo.TOML']]],
    ['@scope/pkg/index.mjs', [[0, '@scope/pkg/index.mjs']]],
    ['no paths at all', []],
    ['file.ts alone', []],
  ])('%j', (line, expected) => {
    expect(findFileLinks(line).map((m) => [m.start, m.text])).toEqual(expected);
  });
});

describe('the file a link opens', () => {
  test.each([
    ['src/app.ts:12:5', '/p/src/app.ts'],
    ['./README.md', '/p/README.md'],
    ['/etc/hosts.conf', '/etc/hosts.conf'],
    ['/abs/x.ts:3', '/abs/x.ts'],
  ])('%s', (text, path) => {
    expect(resolveFileLink(text, '/p')).toBe(path);
  });
});

describe('the line a link opens at', () => {
  test.each([
    ['src/app.ts:12:5', { line: 12, col: 5 }],
    ['/abs/x.ts:3', { line: 3 }],
    ['./README.md', null],
  ])('%s', (text, position) => {
    expect(linkPosition(text)).toEqual(position);
  });
});
