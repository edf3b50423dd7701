// Builds the editor view of one open file.
import { closeBrackets, closeBracketsKeymap } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { bracketMatching, foldGutter, foldKeymap, indentOnInput, indentUnit } from '@codemirror/language';
import { highlightSelectionMatches, search } from '@codemirror/search';
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import {
  drawSelection,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  lineNumbers,
} from '@codemirror/view';

import { styleNonce } from '@/shared/lib/styleNonce';

import type { CursorInfo } from '../store/editorSlice';
import { afterPaint } from '@/shared/lib/afterPaint';
import { loadedLanguage, loadLanguage } from './languages';
import { talvuTheme } from './theme';
import { getViewEntry, setViewEntry, type ViewEntry } from './viewCache';

export interface EditorSettings {
  showLineNumbers: boolean;
  wordWrap: boolean;
  tabSize: number;
}

export interface ViewCallbacks {
  onDocChanged: (path: string, view: EditorView) => void;
  onCursor: (info: CursorInfo) => void;
}

/** The extensions that follow the settings; they live in one reconfigurable slot. */
export function settingsExtensions(settings: EditorSettings): Extension {
  const size = Number.isFinite(settings.tabSize) && settings.tabSize > 0 ? Math.floor(settings.tabSize) : 2;
  return [
    settings.showLineNumbers ? [lineNumbers(), highlightActiveLineGutter()] : [],
    settings.wordWrap ? EditorView.lineWrapping : [],
    EditorState.tabSize.of(size),
    indentUnit.of(' '.repeat(size)),
  ];
}

export function cursorOf(state: EditorState): CursorInfo {
  const main = state.selection.main;
  const line = state.doc.lineAt(main.head);
  return { line: line.number, col: main.head - line.from + 1, selected: main.to - main.from };
}

/** Files up to this many characters are coloured from their first frame on. */
export const COLOURED_FIRST_FRAME_MAX = 4096;

// The editor's own search panel is never shown: the page's find overlay drives
// the search state instead.
const noSearchPanel = () => {
  const dom = document.createElement('div');
  dom.className = 'cm-talvu-search-stub';
  return { dom };
};

export function createEditorView(
  path: string,
  text: string,
  language: string,
  settings: EditorSettings,
  callbacks: ViewCallbacks,
): ViewEntry {
  const langCompartment = new Compartment();
  const settingsCompartment = new Compartment();
  const nonce = styleNonce();
  // A mode fetched before is part of a small file's first state: one update, not
  // two. A longer file's first frame shows its text plainly and the mode follows
  // in the next: the mode's first parse and the colouring of every line shown
  // would hold that frame up by several times its own cost.
  const loaded = loadedLanguage(language);
  const mode = loaded && text.length <= COLOURED_FIRST_FRAME_MAX ? loaded : null;
  const state = EditorState.create({
    doc: text,
    extensions: [
      history(),
      drawSelection(),
      indentOnInput(),
      bracketMatching(),
      closeBrackets(),
      highlightActiveLine(),
      highlightSelectionMatches(),
      search({ createPanel: noSearchPanel }),
      foldGutter(),
      settingsCompartment.of(settingsExtensions(settings)),
      langCompartment.of(mode ?? []),
      keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...historyKeymap, ...foldKeymap, indentWithTab]),
      talvuTheme,
      EditorView.updateListener.of((update) => {
        if (update.docChanged) callbacks.onDocChanged(path, update.view);
        if (update.docChanged || update.selectionSet) callbacks.onCursor(cursorOf(update.state));
      }),
      // Style sheets the editor adds at run time carry the page's style nonce.
      nonce ? EditorView.cspNonce.of(nonce) : [],
    ],
  });
  const view = new EditorView({ state });
  const entry: ViewEntry = { view, langCompartment, settingsCompartment };
  setViewEntry(path, entry);
  const apply = (loadedMode: Extension | null) => {
    // The tab may have closed (or been reopened with a new view) meanwhile.
    if (loadedMode && getViewEntry(path) === entry) view.dispatch({ effects: langCompartment.reconfigure(loadedMode) });
  };
  if (loaded && !mode) afterPaint(() => apply(loaded));
  else if (!loaded) void loadLanguage(language).then(apply);
  return entry;
}
