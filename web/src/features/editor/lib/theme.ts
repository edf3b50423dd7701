// The editor's dark theme: interface colours and syntax colours by token kind.
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { tags as t } from '@lezer/highlight';

const BG = '#08080a';
const TEXT = '#ece8e1';
const ACCENT = '#c4a882';
const RAISED = '#18181d';
const SECONDARY = '#8a8780';
const BORDER = '#5a5854';
const PANEL = '#111114';

const ui = EditorView.theme(
  {
    '&': {
      backgroundColor: BG,
      color: TEXT,
      fontFamily: "var(--font-code, 'Monaspace Neon', monospace)",
      fontSize: '12px',
      height: '100%',
    },
    '.cm-content': { padding: '8px 0', caretColor: ACCENT, fontFamily: 'inherit' },
    '.cm-cursor, .cm-dropCursor': { borderLeft: `2px solid ${ACCENT}` },
    '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, ::selection': {
      backgroundColor: 'rgba(196, 168, 130, 0.15)',
    },
    '.cm-activeLine': { backgroundColor: 'rgba(255, 255, 255, 0.03)' },
    '.cm-gutters': {
      backgroundColor: BG,
      color: RAISED,
      borderRight: '1px solid rgba(255, 255, 255, 0.03)',
      paddingLeft: '8px',
    },
    '.cm-activeLineGutter': { backgroundColor: 'transparent', color: SECONDARY },
    '.cm-foldPlaceholder': { backgroundColor: RAISED, color: SECONDARY, border: `1px solid ${BORDER}` },
    '.cm-tooltip': { backgroundColor: PANEL, border: `1px solid ${BORDER}`, color: TEXT },
    '.cm-tooltip-autocomplete > ul > li[aria-selected]': { backgroundColor: RAISED, color: TEXT },
    '.cm-searchMatch': {
      backgroundColor: 'rgba(196, 168, 130, 0.2)',
      outline: '1px solid rgba(196, 168, 130, 0.4)',
    },
    '.cm-searchMatch.cm-searchMatch-selected': { backgroundColor: 'rgba(196, 168, 130, 0.35)' },
    '&.cm-focused .cm-matchingBracket, .cm-matchingBracket': {
      backgroundColor: 'rgba(196, 168, 130, 0.25)',
      outline: '1px solid rgba(196, 168, 130, 0.5)',
    },
    '.cm-panels': { backgroundColor: PANEL, color: TEXT },
    '.cm-panels.cm-panels-top': { borderBottom: `1px solid ${BORDER}` },
    // The search panel is an empty stand-in (the page's find box is the interface).
    '.cm-panels:has(> .cm-talvu-search-stub:only-child)': { display: 'none' },
    '.cm-panel.cm-search': { padding: '4px 8px' },
    '.cm-panel.cm-search input': {
      backgroundColor: BG,
      color: TEXT,
      border: `1px solid ${BORDER}`,
      borderRadius: '4px',
    },
    '.cm-panel.cm-search button': { color: SECONDARY },
    '.cm-scroller': { overflow: 'auto', fontFamily: 'inherit' },
  },
  { dark: true },
);

// The highlighter picks the most specific rule that matches a token, so a
// function's name takes the function colour over the variable colour.
const syntax = HighlightStyle.define([
  { tag: [t.comment, t.lineComment, t.blockComment], color: '#5C6370', fontStyle: 'italic' },
  { tag: [t.keyword, t.controlKeyword, t.operatorKeyword], color: '#8DA1F2' },
  { tag: [t.typeName, t.className, t.namespace], color: ACCENT },
  { tag: [t.function(t.variableName), t.function(t.propertyName)], color: '#E5C07B' },
  { tag: [t.variableName, t.definition(t.variableName)], color: TEXT },
  { tag: t.propertyName, color: ACCENT },
  { tag: [t.string, t.special(t.string)], color: '#A8C97F' },
  { tag: [t.number, t.bool, t.null], color: '#C678DD' },
  { tag: t.regexp, color: '#c4705a' },
  { tag: [t.operator, t.bracket], color: '#A1A1A8' },
  { tag: t.punctuation, color: '#6E6E76' },
  { tag: t.tagName, color: '#c4705a' },
  { tag: t.attributeName, color: '#E5C07B' },
  { tag: t.attributeValue, color: '#A8C97F' },
  { tag: [t.meta, t.processingInstruction], color: '#A1A1A8' },
  { tag: t.heading, color: TEXT, fontWeight: 'bold' },
  { tag: t.emphasis, fontStyle: 'italic' },
  { tag: t.strong, fontWeight: 'bold' },
  { tag: t.link, color: ACCENT, textDecoration: 'underline' },
  { tag: t.invalid, color: '#c4705a', textDecoration: 'underline wavy' },
]);

export const talvuTheme: Extension = [ui, syntaxHighlighting(syntax)];
