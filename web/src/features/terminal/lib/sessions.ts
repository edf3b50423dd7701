// The live terminals of the page. An emulator belongs to its tab, not to the view
// that shows it: views come and go (a mode switch, a pane re-render) while the
// emulator keeps its scrollback and goes on receiving output. Output of an id
// that has no emulator yet (it can arrive before the spawn reply) is held in a
// bounded buffer and written when the emulator is created.
import { CanvasAddon } from '@xterm/addon-canvas';
import { toast } from 'sonner';
import { FitAddon } from '@xterm/addon-fit';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { Terminal, type IDisposable, type ITheme } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';

import '../terminal.css';

import { openExternal } from '@/shared/lib/addons';
import { fs, listen, ssh, terminal as pty, type Unlisten } from '@/shared/lib/bridge';
import { styleNonce } from '@/shared/lib/styleNonce';
import { t } from '@/shared/i18n';
import { errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { findFileLinks, linkPosition, resolveFileLink } from './fileLinks';
import { OutputMarkerManager } from './outputMarkers';
import { HIDDEN_PACE, OutputPump, SHOWN_PACE } from './outputPump';

export const SSH_TERMINAL_PREFIX = 'ssh-term-';
export const isRemoteId = (id: string) => id.startsWith(SSH_TERMINAL_PREFIX);

/** Bytes of early output kept per id, and ids kept, before an emulator exists. */
export const PENDING_OUTPUT_LIMIT = 1 << 20;
export const PENDING_IDS_LIMIT = 32;

export const DEFAULT_FONT_SIZE = 13;
export const DEFAULT_FONT_FAMILY = "'Monaspace Neon', 'SF Mono', 'Menlo', 'Consolas', monospace";
export const EXIT_LINE = '\r\n\x1b[90m[Process exited]\x1b[0m\r\n';

export const TERMINAL_THEME: ITheme = {
  background: '#00000000',
  foreground: '#ece8e1',
  cursor: '#c4a882',
  cursorAccent: '#08080a',
  selectionBackground: 'rgba(196, 168, 130, 0.25)',
  selectionForeground: '#ffffff',
  black: '#111114',
  red: '#c4705a',
  green: '#6a9a5a',
  yellow: '#d4944a',
  blue: '#8da1f2',
  magenta: '#c678dd',
  cyan: '#c4a882',
  white: '#ece8e1',
  brightBlack: '#5a5854',
  brightRed: '#d48a8a',
  brightGreen: '#8fc9a8',
  brightYellow: '#d9bf7e',
  brightBlue: '#a8b8f5',
  brightMagenta: '#d49ae5',
  brightCyan: '#dac4a0',
  brightWhite: '#f4f4f5',
};

/** Holds output per id until someone takes it; oldest text and oldest ids go first. */
export class PendingOutput {
  private readonly chunks = new Map<string, { text: string; exited: boolean }>();

  constructor(
    private readonly byteLimit = PENDING_OUTPUT_LIMIT,
    private readonly idLimit = PENDING_IDS_LIMIT,
  ) {}

  private entry(id: string) {
    let e = this.chunks.get(id);
    if (!e) {
      if (this.chunks.size >= this.idLimit) {
        const oldest = this.chunks.keys().next().value;
        if (oldest !== undefined) this.chunks.delete(oldest);
      }
      e = { text: '', exited: false };
      this.chunks.set(id, e);
    }
    return e;
  }

  push(id: string, data: string): void {
    const e = this.entry(id);
    e.text += data;
    if (e.text.length > this.byteLimit) e.text = e.text.slice(e.text.length - this.byteLimit);
  }

  exit(id: string): void {
    this.entry(id).exited = true;
  }

  take(id: string): { text: string; exited: boolean } | undefined {
    const e = this.chunks.get(id);
    this.chunks.delete(id);
    return e;
  }

  drop(id: string): void {
    this.chunks.delete(id);
  }

  get size(): number {
    return this.chunks.size;
  }
}

export interface TerminalSession {
  id: string;
  term: Terminal;
  fit: FitAddon;
  /** The element the emulator was opened in; moved between views. */
  host: HTMLDivElement;
  /** Where the host belongs while it is on the page: its view's container, or the parking lot. */
  home: HTMLElement | null;
  opened: boolean;
  /** The emulator's drawing surfaces; a tab hidden for a while gives them up. */
  renderer: CanvasAddon | null;
  releaseTimer: ReturnType<typeof setTimeout> | null;
  markers: OutputMarkerManager;
  /** Output on its way into the emulator. */
  pump: OutputPump;
  /** The tab is the one shown in its view (the page itself may still be hidden). */
  shown: boolean;
  /** Told of each piece of output once the emulator has taken it in. */
  readers: Set<(piece: string) => void>;
  disposables: IDisposable[];
}

const sessions = new Map<string, TerminalSession>();
const pending = new PendingOutput();
let hub: Promise<Unlisten> | null = null;
let parking: HTMLDivElement | null = null;

// xterm creates its own <style> elements when it opens; the page's policy admits
// them only with this load's style nonce.
function withStyleNonce<T>(fn: () => T): T {
  const nonce = styleNonce();
  if (!nonce) return fn();
  const original = document.createElement;
  document.createElement = function (this: Document, tag: string, options?: ElementCreationOptions) {
    const el = original.call(this, tag, options);
    if (tag.toLowerCase() === 'style') el.setAttribute('nonce', nonce);
    return el;
  } as typeof document.createElement;
  try {
    return fn();
  } finally {
    document.createElement = original;
  }
}

/** A hidden place in the document for emulators whose view is gone. */
function parkingLot(): HTMLDivElement {
  if (!parking || !parking.isConnected) {
    parking = document.createElement('div');
    parking.dataset.terminalParking = '';
    parking.style.position = 'fixed';
    parking.style.left = '-10000px';
    parking.style.top = '0';
    parking.style.width = '800px';
    parking.style.height = '600px';
    parking.style.visibility = 'hidden';
    document.body.appendChild(parking);
  }
  return parking;
}

/** Lets the native side send more of a terminal's output. */
function acknowledge(id: string, length: number): void {
  (isRemoteId(id) ? ssh.acknowledge(id, length) : pty.acknowledge(id, length)).catch(() => {});
}

function onOutput(id: string, data: string): void {
  const s = sessions.get(id);
  if (!s) {
    // Held output is bounded here, so it never holds the terminal back.
    pending.push(id, data);
    acknowledge(id, data.length);
    return;
  }
  s.pump.push(data);
}

function notifyFinished(label: string): void {
  try {
    if (typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
    new Notification('Talvu', { body: `${t('processFinished')}: ${label || t('terminal')}`, silent: false });
  } catch {
    // no notifications here
  }
}

function onExit(id: string): void {
  const s = sessions.get(id);
  if (!s) {
    pending.exit(id);
    return;
  }
  s.pump.end(EXIT_LINE);
  const store = useAppStore.getState();
  store.markExited(id);
  if (store.activeTab !== id && document.visibilityState !== 'visible') {
    notifyFinished(store.tabs.find((tab) => tab.id === id)?.label ?? '');
  }
}

/** Starts hearing terminal output once for the whole page; later calls share it. */
export function startOutputHub(): Promise<Unlisten> {
  if (!hub) {
    hub = Promise.all([
      listen('pty-output', ({ payload }) => onOutput(payload.id, payload.data)),
      listen('pty-exit', ({ payload }) => onExit(payload.id)),
    ]).then((subs) => () => subs.forEach((stop) => stop()));
  }
  return hub;
}

/** When each terminal last said its input was refused, so a paste says it once. */
const inputRefusedAt = new Map<string, number>();
const INPUT_REFUSED_QUIET_MS = 5000;

export function writeInput(id: string, data: string): void {
  (isRemoteId(id) ? ssh.write(id, data) : pty.write(id, data)).then(
    // The input is in the terminal now: its echo should not wait a frame behind
    // output the native side holds back.
    () => sessions.get(id)?.pump.hurry(),
    (e: unknown) => {
      // A program that does not read its input leaves room for only so much: what did
      // not fit was not sent, and the user should know.
      if (isRemoteId(id)) return;
      const now = Date.now();
      if (now - (inputRefusedAt.get(id) ?? -Infinity) < INPUT_REFUSED_QUIET_MS) return;
      inputRefusedAt.set(id, now);
      toast.error(t('terminalInputRefused'), { description: errorText(e) });
    },
  );
}

export function reportSize(id: string, cols: number, rows: number): void {
  (isRemoteId(id) ? ssh.resize(id, cols, rows) : pty.resize(id, cols, rows)).catch(() => {});
}

async function openFileLink(text: string): Promise<void> {
  const project = useAppStore.getState().projectPath;
  if (!project) return;
  try {
    const path = resolveFileLink(text, project);
    const content = await fs.readFile(path);
    const at = linkPosition(text);
    if (at) useAppStore.getState().openFileAt(path, content, at.line, at.col);
    else useAppStore.getState().setOpenFile(path, content);
  } catch {
    // an unreadable file is no link worth an error
  }
}

function createSession(id: string): TerminalSession {
  const settings = useAppStore.getState().settings as { fontSize?: number; fontFamily?: string };
  const term = new Terminal({
    fontSize: settings.fontSize || DEFAULT_FONT_SIZE,
    fontFamily: settings.fontFamily || DEFAULT_FONT_FAMILY,
    lineHeight: 1.35,
    letterSpacing: 0,
    cursorBlink: true,
    cursorStyle: 'bar',
    scrollback: 5000,
    allowTransparency: true,
    allowProposedApi: true,
    theme: TERMINAL_THEME,
  });
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.loadAddon(
    new WebLinksAddon((_event, uri) => {
      openExternal(uri).catch(() => {});
    }),
  );
  const host = document.createElement('div');
  host.className = 'talvu-terminal-host';
  host.style.width = '100%';
  host.style.height = '100%';
  const markers = new OutputMarkerManager(term);
  const session: TerminalSession = {
    id,
    term,
    fit,
    host,
    home: null,
    opened: false,
    renderer: null,
    releaseTimer: null,
    markers,
    shown: false,
    pump: new OutputPump({
      // Frames nobody sees are drawn rarely.
      pace: () => (session.shown && document.visibilityState === 'visible' ? SHOWN_PACE : HIDDEN_PACE),
      write: (data, done) => term.write(data, done),
      acknowledge: (length) => acknowledge(id, length),
      // Placed once the emulator's cursor stands where the piece ended.
      taken: (piece) => {
        markers.handle(piece);
        for (const read of session.readers) read(piece);
      },
    }),
    readers: new Set(),
    disposables: [],
  };
  session.disposables.push(
    term.onData((data) => writeInput(id, data)),
    term.onBinary((data) => writeInput(id, data)),
    term.registerLinkProvider({
      provideLinks(y, callback) {
        if (!useAppStore.getState().projectPath) return callback(undefined);
        const line = term.buffer.active.getLine(y - 1)?.translateToString(true) ?? '';
        const links = findFileLinks(line);
        if (links.length === 0) return callback(undefined);
        callback(
          links.map((m) => ({
            range: { start: { x: m.start + 1, y }, end: { x: m.start + m.text.length, y } },
            text: m.text,
            decorations: { underline: true, pointerCursor: true },
            activate: () => void openFileLink(m.text),
          })),
        );
      },
    }),
  );
  sessions.set(id, session);
  const early = pending.take(id);
  if (early?.text) session.pump.push(early.text, true);
  if (early?.exited) onExit(id);
  return session;
}

/** The emulator of a tab, created on first use. */
export function getSession(id: string): TerminalSession {
  return sessions.get(id) ?? createSession(id);
}

export function hasSession(id: string): boolean {
  return sessions.has(id);
}

/** Puts the emulator into a view's container, opening it there the first time. */
export function attachSession(id: string, container: HTMLElement): TerminalSession {
  const s = getSession(id);
  s.home = container;
  // A tab that gave its canvases up stays out of the document until it is shown.
  const released = s.opened && !s.renderer;
  if (s.host.parentElement !== container && !released) container.appendChild(s.host);
  if (!s.opened) {
    withStyleNonce(() => s.term.open(s.host));
    s.opened = true;
    restoreRenderer(s);
    if (!s.shown) scheduleRelease(s);
  }
  return s;
}

/** How long a hidden tab stays drawable: past its fade-out, so it fades as it is. */
export const RENDERER_RELEASE_MS = 400;
/** Then how long until its canvases go: the emulator has seen it is off the page. */
const RENDERER_DROP_MS = 200;

// Each emulator draws on canvases as large as its view, several layers deep: kept
// for every hidden tab they cost as much as a long scrollback. A hidden tab goes
// out of the layout (the emulator stops drawing while it is off the page), gives
// its canvases up and leaves the document; it comes back, drawn from its buffer,
// when it is shown.
function restoreRenderer(s: TerminalSession): void {
  if (s.releaseTimer !== null) clearTimeout(s.releaseTimer);
  s.releaseTimer = null;
  const returning = !s.host.isConnected;
  if (returning) (s.home ?? parkingLot()).appendChild(s.host);
  s.host.style.display = '';
  if (!s.opened || s.renderer) return;
  const renderer = new CanvasAddon();
  // The canvas renderer draws text without per-cell style attributes, which the
  // page's policy would refuse.
  withStyleNonce(() => s.term.loadAddon(renderer));
  s.renderer = renderer;
  if (returning) putScrollBack(s.term);
}

// An element that leaves the document forgets how far it was scrolled, and the
// emulator sets its scroll bar from the buffer only when the buffer scrolls: a line
// there and back makes it, and leaves the buffer where the user had it.
function putScrollBack(term: Terminal): void {
  const { viewportY, baseY } = term.buffer.active;
  const step = viewportY > 0 ? -1 : viewportY < baseY ? 1 : 0;
  if (step === 0) return;
  term.scrollLines(step);
  term.scrollLines(-step);
}

function scheduleRelease(s: TerminalSession): void {
  if (s.releaseTimer !== null || !s.renderer) return;
  const hiding = s.host.style.display !== 'none';
  s.releaseTimer = setTimeout(
    () => {
      s.releaseTimer = null;
      if (s.shown || !s.renderer) return;
      if (s.host.style.display !== 'none') {
        s.host.style.display = 'none';
        scheduleRelease(s);
        return;
      }
      // The stand-in renderer the emulator falls back to must never draw (it would
      // need style attributes): that holds once the page has drawn a frame without
      // the tab, and a page nobody sees draws none.
      if (document.visibilityState !== 'visible') {
        scheduleRelease(s);
        return;
      }
      // Out of the layout, an emulator's elements and its stand-in's style sheets
      // still cost the page over a MiB each (measured); out of the document, not.
      s.host.remove();
      const renderer = s.renderer;
      s.renderer = null;
      withStyleNonce(() => renderer.dispose());
    },
    hiding ? RENDERER_RELEASE_MS : RENDERER_DROP_MS,
  );
}

/** Whether the tab is the one its view shows: it sets how often a flood is drawn. */
export function setSessionShown(id: string, shown: boolean): void {
  const s = sessions.get(id);
  if (!s) return;
  s.shown = shown;
  if (shown) restoreRenderer(s);
  else if (s.opened) scheduleRelease(s);
}

/** Gives the keyboard to a tab's emulator once it is on the page. */
export function focusSession(id: string): void {
  const s = sessions.get(id);
  if (s?.opened) s.term.focus();
}

/** The view is gone: the emulator waits, hidden, for the next one. */
export function detachSession(id: string, container: HTMLElement): void {
  const s = sessions.get(id);
  if (s && s.home === container) {
    s.shown = false;
    s.home = parkingLot();
    if (s.host.isConnected) s.home.appendChild(s.host);
    if (s.opened) scheduleRelease(s);
  }
}

/** Fits the grid to its container; true when a grid came out. */
export function fitSession(id: string): boolean {
  const s = sessions.get(id);
  // A tab out of the layout has no size: it is fitted when shown again.
  if (!s || !s.opened || !s.host.isConnected || s.host.style.display === 'none') return false;
  try {
    s.fit.fit();
    return true;
  } catch {
    return false;
  }
}

export function fitAndReport(id: string): void {
  if (!fitSession(id)) return;
  const s = sessions.get(id);
  if (s) reportSize(id, s.term.cols, s.term.rows);
}

/** Applies the font settings to every emulator and reports the new grids. */
export function applyFont(fontSize: number, fontFamily: string): void {
  for (const s of sessions.values()) {
    if (s.term.options.fontSize === fontSize && s.term.options.fontFamily === fontFamily) continue;
    s.term.options.fontSize = fontSize;
    s.term.options.fontFamily = fontFamily;
    fitAndReport(s.id);
  }
}

/** The tab is closed: its emulator and any early output go. */
export function disposeSession(id: string): void {
  pending.drop(id);
  inputRefusedAt.delete(id);
  const s = sessions.get(id);
  if (!s) return;
  sessions.delete(id);
  if (s.releaseTimer !== null) clearTimeout(s.releaseTimer);
  s.pump.dispose();
  s.markers.dispose();
  for (const d of s.disposables) d.dispose();
  s.term.dispose();
  s.host.remove();
}

export function sessionIds(): string[] {
  return [...sessions.keys()];
}

/** The text of a tab's buffer (or of its last `lastRows` rows), one line per row, trailing blanks removed. */
export function sessionText(id: string, lastRows?: number): string | null {
  const s = sessions.get(id);
  if (!s) return null;
  const buffer = s.term.buffer.active;
  const lines: string[] = [];
  const from = lastRows === undefined ? 0 : Math.max(0, buffer.length - lastRows);
  for (let i = from; i < buffer.length; i++) lines.push(buffer.getLine(i)?.translateToString(true) ?? '');
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines.join('\n');
}

// Under WebDriver automation only, the end-to-end tests read what a terminal shows
// (the canvas renderer keeps no text in the document).
declare global {
  interface Window {
    __TALVU_TERMINALS__?: {
      text: (id: string, lastRows?: number) => string | null;
      taken: (id: string, read: (piece: string) => void) => () => void;
      size: (id: string) => [number, number] | null;
      fontSize: (id: string) => number | null;
    };
  }
}
if (typeof navigator !== 'undefined' && navigator.webdriver && typeof window !== 'undefined') {
  window.__TALVU_TERMINALS__ = {
    text: sessionText,
    taken: (id, read) => {
      const s = sessions.get(id);
      if (!s) return () => {};
      s.readers.add(read);
      return () => s.readers.delete(read);
    },
    size: (id) => {
      const s = sessions.get(id);
      return s ? [s.term.cols, s.term.rows] : null;
    },
    fontSize: (id) => sessions.get(id)?.term.options.fontSize ?? null,
  };
}
