// The find overlay's work on an editor view: setting the search query, counting
// matches, moving between them and replacing.
import { EditorSelection } from '@codemirror/state';
import {
  closeSearchPanel,
  findNext,
  findPrevious,
  getSearchQuery,
  openSearchPanel,
  replaceAll,
  replaceNext,
  SearchQuery,
  searchPanelOpen,
  setSearchQuery,
} from '@codemirror/search';
import { EditorView } from '@codemirror/view';

export interface SearchParams {
  query: string;
  caseSensitive: boolean;
  regexp: boolean;
  replace: string;
}

export interface MatchState {
  count: number;
  current: number;
}

const NONE: MatchState = { count: 0, current: 0 };

function toQuery(params: SearchParams): SearchQuery {
  return new SearchQuery({
    search: params.query,
    caseSensitive: params.caseSensitive,
    regexp: params.regexp,
    replace: params.replace,
  });
}

function matchStarts(view: EditorView, query: SearchQuery): number[] {
  const starts: number[] = [];
  const cursor = query.getCursor(view.state);
  for (let m = cursor.next(); !m.done; m = cursor.next()) starts.push(m.value.from);
  return starts;
}

/** The 1-based number of the first match at or after the selection (the count when none is). */
function currentOf(view: EditorView, starts: number[]): number {
  const from = view.state.selection.main.from;
  const i = starts.findIndex((s) => s >= from);
  return i < 0 ? starts.length : i + 1;
}

// The editor highlights matches only while its search panel is open; that panel
// is an empty element here, so opening it shows the matches and nothing else.
function setQuery(view: EditorView, query: SearchQuery): void {
  if (!searchPanelOpen(view.state)) openSearchPanel(view);
  view.dispatch({ effects: setSearchQuery.of(query) });
}

/** Sets the view's search query (highlighting every match) and counts the matches. */
export function runSearch(view: EditorView, params: SearchParams): MatchState {
  if (!params.query) {
    view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: '' })) });
    return NONE;
  }
  const query = toQuery(params);
  setQuery(view, query);
  if (!query.valid) return NONE;
  const count = matchStarts(view, query).length;
  return { count, current: count > 0 ? 1 : 0 };
}

function position(view: EditorView, previous: MatchState): MatchState {
  const query = getSearchQuery(view.state);
  if (!query.valid || !query.search) return previous;
  const starts = matchStarts(view, query);
  return { count: starts.length, current: starts.length ? currentOf(view, starts) : 0 };
}

/** Selects the next (or previous) match, wrapping at the ends. */
export function moveMatch(view: EditorView, direction: 'next' | 'previous', previous: MatchState): MatchState {
  const query = getSearchQuery(view.state);
  if (!query.valid || !query.search) return previous;
  (direction === 'next' ? findNext : findPrevious)(view);
  return position(view, previous);
}

/** Replaces the selected match (or selects the next one); `all` replaces every match. */
export function replaceMatch(view: EditorView, params: SearchParams, all: boolean): MatchState {
  const query = toQuery(params);
  setQuery(view, query);
  if (!query.valid || !query.search) return runSearch(view, params);
  (all ? replaceAll : replaceNext)(view);
  const starts = matchStarts(view, query);
  return starts.length ? { count: starts.length, current: currentOf(view, starts) } : NONE;
}

export function clearSearch(view: EditorView): void {
  closeSearchPanel(view);
  view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: '' })) });
}

/** The selected text of the main selection, or empty. */
export function selectedText(view: EditorView): string {
  const { from, to } = view.state.selection.main;
  return from === to ? '' : view.state.sliceDoc(from, to);
}

/** The line a go-to-line text asks for: its leading digits, clamped to the document; null without digits. */
export function lineFromText(text: string, lines: number): number | null {
  const m = /^\d+/.exec(text);
  if (!m) return null;
  const n = Number.parseInt(m[0], 10);
  return Math.min(Math.max(n, 1), Math.max(lines, 1));
}

/** Moves the cursor to the start of `line` (1-based, clamped) and scrolls it into view. */
export function goToLine(view: EditorView, line: number, col = 1): void {
  const n = Math.min(Math.max(line, 1), view.state.doc.lines);
  const info = view.state.doc.line(n);
  const pos = Math.min(info.from + Math.max(col, 1) - 1, info.to);
  view.dispatch({
    selection: EditorSelection.cursor(pos),
    effects: EditorView.scrollIntoView(pos, { y: 'center' }),
  });
}
