// Small dots beside section breaks of long output, so that a long answer can be
// scanned by its parts in the scroll bar's neighbourhood.
import type { IDecoration, IMarker, Terminal } from '@xterm/xterm';

export const MIN_GAP = 30;

const ESCAPES = /\x1b\[[0-9;]*[a-zA-Z]|\x1b\].*?\x07/g;
// Tried on the whole chunk at once, a line at a time (`m`): a flood brings hundreds
// of thousands of lines a second, and splitting them to test each one cost a sixth
// as much as the emulator's own parsing. (`\s*` may run past a line's end, but only
// into more blank space before one, so a break still has to stand on its own line.)
const BREAK_RUNS = ['```', '───', '---', '***', '==='];
const BREAK_LINE = /^(?:```|─{3,}|-{3,}\s*$|\*{3,}\s*$|={3,}\s*$)/m;

export function countLineFeeds(chunk: string): number {
  let n = 0;
  for (let i = 0; i < chunk.length; i++) if (chunk.charCodeAt(i) === 10) n++;
  return n;
}

/** True when any line of the chunk, with escape sequences removed, is a section break. */
export function hasSectionBreak(chunk: string): boolean {
  const text = chunk.includes('\x1b') ? chunk.replace(ESCAPES, '') : chunk;
  // Every break holds one of these runs; most output holds none, and looking for
  // them is many times cheaper than trying the pattern at every line.
  return BREAK_RUNS.some((run) => text.includes(run)) && BREAK_LINE.test(text);
}

/** The counting rule alone: whether this chunk places a marker, given the counts. */
export class MarkerCounter {
  lineCount = 0;
  lastMarkerLine = 0;

  /** Adds the chunk; true when a marker is due for it. */
  feed(chunk: string): boolean {
    this.lineCount += countLineFeeds(chunk);
    if (this.lineCount - this.lastMarkerLine < MIN_GAP) return false;
    return hasSectionBreak(chunk);
  }

  placed(): void {
    this.lastMarkerLine = this.lineCount;
  }

  reset(): void {
    this.lineCount = 0;
    this.lastMarkerLine = 0;
  }
}

export class OutputMarkerManager {
  private readonly counter = new MarkerCounter();
  private readonly items: Array<{ marker: IMarker; decoration: IDecoration }> = [];

  constructor(private readonly term: Terminal) {}

  handle(chunk: string): void {
    if (!this.counter.feed(chunk)) return;
    const marker = this.term.registerMarker(0);
    if (!marker) return;
    const decoration = this.term.registerDecoration({ marker, anchor: 'right', width: 1 });
    if (!decoration) {
      marker.dispose();
      return;
    }
    decoration.onRender((el) => {
      // Styles go through the element's style object, which the page's policy allows.
      const s = el.style;
      s.pointerEvents = 'none';
      s.display = 'flex';
      s.alignItems = 'center';
      s.justifyContent = 'flex-end';
      if (!el.firstChild) {
        const dot = document.createElement('div');
        dot.style.width = '4px';
        dot.style.height = '4px';
        dot.style.borderRadius = '50%';
        dot.style.marginRight = '6px';
        dot.style.background = 'rgba(20, 184, 166, 0.35)';
        el.appendChild(dot);
      }
    });
    this.items.push({ marker, decoration });
    this.counter.placed();
  }

  dispose(): void {
    for (const { marker, decoration } of this.items) {
      decoration.dispose();
      marker.dispose();
    }
    this.items.length = 0;
    this.counter.reset();
  }
}
