import { language } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, test, vi } from 'vitest';

import { COLOURED_FIRST_FRAME_MAX, createEditorView } from './createView';
import { minimalChange } from './diskSync';
import {
  breadcrumbParts,
  formatSize,
  languageLabel,
  relativeToProject,
  searchFiles,
  treeFiles,
  utf8Length,
} from './format';
import { hasLanguage, loadLanguage } from './languages';
import { goToLine, lineFromText, moveMatch, replaceMatch, runSearch, type MatchState } from './search';
import { destroyAllEditorViews, getViewEntry, hasViewEntry } from './viewCache';

const views: EditorView[] = [];
function viewOf(doc: string, cursor = 0): EditorView {
  const view = new EditorView({ state: EditorState.create({ doc, selection: { anchor: cursor } }) });
  views.push(view);
  return view;
}
afterEach(() => {
  views.splice(0).forEach((v) => v.destroy());
  destroyAllEditorViews();
});

const params = (query: string, more: Partial<{ caseSensitive: boolean; regexp: boolean; replace: string }> = {}) => ({
  query,
  caseSensitive: false,
  regexp: false,
  replace: '',
  ...more,
});

describe('find and replace', () => {
  test('banana: counting, moving and wrapping', () => {
    // The search state lives in the editor's own extensions.
    const entry = createEditorView(
      '/p/b.txt',
      'banana',
      'txt',
      { showLineNumbers: true, wordWrap: false, tabSize: 2 },
      {
        onDocChanged: () => {},
        onCursor: () => {},
      },
    );
    const view = entry.view;
    let m: MatchState = runSearch(view, params('a'));
    expect(m).toEqual({ count: 3, current: 1 });
    expect(view.state.selection.main.from).toBe(0); // searching does not move the selection
    const labels = [];
    for (let i = 0; i < 4; i++) {
      m = moveMatch(view, 'next', m);
      labels.push(m.current);
    }
    expect(labels).toEqual([1, 2, 3, 1]);
    m = moveMatch(view, 'previous', m);
    expect(m.current).toBe(3);
  });

  test.each([
    ['x', false, false, 0], // nothing matches
    ['A', true, false, 0], // match case
    ['A', false, false, 3],
    ['a+', false, true, 1],
    ['(', false, true, 0], // an invalid expression finds nothing
    ['', false, false, 0],
  ])('%j case=%s regex=%s -> %i matches', (query, caseSensitive, regexp, count) => {
    const entry = createEditorView(
      '/p/c.txt',
      'baaanana',
      'txt',
      { showLineNumbers: true, wordWrap: false, tabSize: 2 },
      {
        onDocChanged: () => {},
        onCursor: () => {},
      },
    );
    const doc = query === 'a+' ? 'baaa' : 'banana';
    entry.view.dispatch({ changes: { from: 0, to: entry.view.state.doc.length, insert: doc } });
    expect(runSearch(entry.view, params(query, { caseSensitive, regexp })).count).toBe(count);
  });

  test('replace selects first, then replaces; replace all leaves no match', () => {
    const { view } = createEditorView(
      '/p/r.txt',
      'one two one two',
      'txt',
      { showLineNumbers: false, wordWrap: false, tabSize: 2 },
      {
        onDocChanged: () => {},
        onCursor: () => {},
      },
    );
    runSearch(view, params('two', { replace: '2' }));
    let m = replaceMatch(view, params('two', { replace: '2' }), false);
    expect(view.state.doc.toString()).toBe('one two one two');
    expect(m).toEqual({ count: 2, current: 1 });
    m = replaceMatch(view, params('two', { replace: '2' }), false);
    expect(view.state.doc.toString()).toBe('one 2 one two');
    expect(m.count).toBe(1);
    m = replaceMatch(view, params('one', { replace: 'uno' }), true);
    expect(view.state.doc.toString()).toBe('uno 2 uno two');
    expect(m).toEqual({ count: 0, current: 0 });
  });
});

describe('go to line', () => {
  test.each([
    ['0', 20, 1],
    ['999', 20, 20],
    ['12abc', 20, 12],
    ['abc', 20, null],
    ['', 20, null],
  ])('%j of %i lines -> %j', (text, lines, line) => {
    expect(lineFromText(text, lines)).toBe(line);
  });

  test('puts the cursor at the start of the line', () => {
    const view = viewOf('a\nbb\nccc');
    goToLine(view, 3);
    expect(view.state.selection.main.head).toBe(5);
    goToLine(view, 2, 2);
    expect(view.state.selection.main.head).toBe(3);
  });
});

describe('language modes', () => {
  test.each([
    ['ts', true],
    ['YAML', true],
    ['txt', false],
    ['', false],
  ])('%j has a mode: %s', async (ext, has) => {
    expect(hasLanguage(ext)).toBe(has);
    expect((await loadLanguage(ext)) !== null).toBe(has);
  });

  test('a mode is loaded once per extension and shared', async () => {
    expect(await loadLanguage('py')).toBe(await loadLanguage('PY'));
  });

  // A mode fetched before: a small file is coloured from its first state on, a
  // longer one gets its mode after its first frame, and not at all when its tab
  // closed before that.
  test.each([
    ['small', true, true, 'const a = 1;\n'],
    ['long', false, true, 'const a = 1;\n'.repeat(COLOURED_FIRST_FRAME_MAX)],
    ['long, closed at once', false, false, 'const a = 1;\n'.repeat(COLOURED_FIRST_FRAME_MAX)],
  ])('%s file: mode in the first state %s, later %s', async (_, first, later, text) => {
    await loadLanguage('ts');
    const entry = createEditorView(
      '/p/a.ts',
      text,
      'ts',
      { showLineNumbers: true, wordWrap: false, tabSize: 2 },
      { onDocChanged: () => {}, onCursor: () => {} },
    );
    const hasMode = () => entry.view.state.facet(language) !== null;
    // The test page lays nothing out: the view's measuring after a frame has no text boxes to read.
    Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
    expect(hasMode()).toBe(first);
    if (!later) destroyAllEditorViews();
    await new Promise((r) => setTimeout(r, 150));
    expect(hasMode()).toBe(later);
  });

  test('a view closed before its mode arrives is left alone', async () => {
    const entry = createEditorView(
      '/p/late.rs',
      'fn main() {}',
      'rs',
      { showLineNumbers: true, wordWrap: false, tabSize: 2 },
      {
        onDocChanged: () => {},
        onCursor: () => {},
      },
    );
    destroyAllEditorViews();
    expect(hasViewEntry('/p/late.rs')).toBe(false);
    const dispatch = vi.spyOn(entry.view, 'dispatch');
    await loadLanguage('rs');
    await Promise.resolve();
    expect(dispatch).not.toHaveBeenCalled();
    expect(getViewEntry('/p/late.rs')).toBeUndefined();
  });
});

describe('texts around the editor', () => {
  // A tab's language is its file's extension: each is named by its language,
  // whatever its case; an extension the table does not know is shown as it is.
  test.each([
    ['tsx', 'TSX'],
    ['ts', 'TypeScript'],
    ['TS', 'TypeScript'],
    ['js', 'JavaScript'],
    ['mjs', 'JavaScript'],
    ['md', 'Markdown'],
    ['py', 'Python'],
    ['rs', 'Rust'],
    ['sh', 'Shell'],
    ['yml', 'YAML'],
    ['hpp', 'C++'],
    ['cpp', 'C++'],
    ['c', 'C'],
    ['plaintext', 'Plain Text'],
    ['Dockerfile', 'Dockerfile'],
    ['', 'Plain Text'],
  ])('language %j -> %j', (lang, label) => expect(languageLabel(lang)).toBe(label));

  test.each([
    ['a'.repeat(1023), '1023 B'],
    ['a'.repeat(1024), '1.0 KB'],
    ['é'.repeat(1024), '2.0 KB'],
    ['😀', '4 B'],
    // Unpaired surrogates are written as U+FFFD, 3 bytes each.
    ['\ud800', '3 B'],
    ['\udc00a\ud83d', '7 B'],
    ['a'.repeat(1048576), '1.0 MB'],
  ])('size of %#', (text, label) => expect(formatSize(utf8Length(text))).toBe(label));

  test.each([
    ['/home/u/proj/src/a.ts', '/home/u/proj', ['src', 'a.ts']],
    ['/home/u/proj/a.ts', null, ['a.ts']],
    ['/etc/hosts', '/home/u/proj', ['etc', 'hosts']],
  ])('breadcrumb of %s', (path, project, parts) => expect(breadcrumbParts(path, project)).toEqual(parts));

  test('relative paths and the file search', () => {
    expect(relativeToProject('/p/src/a.ts', '/p')).toBe('src/a.ts');
    expect(relativeToProject('/q/a.ts', '/p')).toBe('/q/a.ts');
    const tree = [
      {
        name: 'src',
        path: '/p/src',
        isDir: true,
        children: [{ name: 'Main.ts', path: '/p/src/Main.ts', isDir: false }],
      },
      ...Array.from({ length: 60 }, (_, i) => ({ name: `f${i}.txt`, path: `/p/f${i}.txt`, isDir: false })),
    ];
    const files = treeFiles(tree);
    expect(files[0].path).toBe('/p/src/Main.ts');
    expect(searchFiles(files, '  ')).toHaveLength(50);
    expect(searchFiles(files, 'main').map((f) => f.name)).toEqual(['Main.ts']);
    expect(searchFiles(files, 'SRC/').map((f) => f.name)).toEqual(['Main.ts']);
    expect(searchFiles(treeFiles([{ name: 'd', path: '/p/d', isDir: true }]), '')).toEqual([]);
  });

  test.each([
    ['abc', 'abc', null],
    ['hello world', 'hello there world', { from: 6, to: 6, insert: 'there ' }],
    ['aaa', 'a', { from: 1, to: 3, insert: '' }],
    ['', 'x', { from: 0, to: 0, insert: 'x' }],
  ])('change from %j to %j', (a, b, change) => {
    const c = minimalChange(a, b);
    expect(c).toEqual(change);
    if (c) expect(a.slice(0, c.from) + c.insert + a.slice(c.to)).toBe(b);
  });
});
