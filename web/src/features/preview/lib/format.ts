// How the developer-tools views write what the previewed page reported.
import type { ConsoleLevel, InspectResult } from '@/shared/lib/types';

/** One console argument as text; the agent sends undefined as "__undefined__". */
export function formatConsoleArg(arg: unknown): string {
  if (arg === null) return 'null';
  if (arg === undefined || arg === '__undefined__') return 'undefined';
  if (typeof arg === 'string') return arg;
  if (typeof arg === 'number' || typeof arg === 'boolean') return String(arg);
  if (typeof arg === 'object') {
    const o = arg as Record<string, unknown>;
    if (!Array.isArray(arg) && o.__type === 'Error') return String(o.message ?? '');
    try {
      const json = JSON.stringify(arg, null, 2);
      if (json !== undefined) return json;
    } catch {
      // A cycle or a value JSON cannot hold: its text form below.
    }
  }
  return String(arg);
}

export function formatConsoleArgs(args: unknown[]): string {
  return args.map(formatConsoleArg).join(' ');
}

const LONG_TEXT = 200;

/** Long texts are clamped until opened: a line break or more than 200 characters. */
export function isLongText(text: string): boolean {
  return text.length > LONG_TEXT || text.includes('\n');
}

const LEVELS: readonly ConsoleLevel[] = ['log', 'info', 'warn', 'error', 'debug'];

/** A level outside the five is drawn like "log". */
export function levelOf(level: string): ConsoleLevel {
  return (LEVELS as readonly string[]).includes(level) ? (level as ConsoleLevel) : 'log';
}

/** The three-letter badge; "log" has none. */
export function levelBadge(level: string): string {
  const l = levelOf(level);
  return l === 'log' ? '' : l.slice(0, 3).toUpperCase();
}

export function formatDuration(ms: number | null): string {
  if (ms === null) return '…';
  if (ms < 1) return '<1ms';
  if (ms < 1000) return `${Math.round(ms)}ms`;
  return `${(ms / 1000).toFixed(1)}s`;
}

export function formatSize(bytes: number | null): string {
  if (bytes === null) return '';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

/** The path and query of an absolute address; anything else whole. */
export function displayPath(url: string): string {
  try {
    const u = new URL(url);
    return u.pathname + u.search;
  } catch {
    return url;
  }
}

// Made once: building a formatter costs about as much as drawing a row, and a
// flooded console draws hundreds of rows at a time.
let clock: Intl.DateTimeFormat | null = null;

/** 24-hour local time, two digits each; nothing for a time no date can hold. */
export function formatClock(ms: number): string {
  if (Number.isNaN(new Date(ms).getTime())) return '';
  clock ??= new Intl.DateTimeFormat('en-GB', {
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
    hour12: false,
  });
  return clock.format(ms);
}

/** tag, then #id, then the first two class names, as a compact selector. */
export function compactSelector(r: Pick<InspectResult, 'tagName' | 'id' | 'className'>): string {
  let s = r.tagName;
  if (r.id) s += `#${r.id}`;
  if (r.className) {
    const names = r.className
      .split(' ')
      .filter((n) => n !== '')
      .slice(0, 2);
    if (names.length) s += `.${names.join('.')}`;
  }
  return s;
}

export function formatBox(b: InspectResult['boundingBox']): string {
  const r = Math.round;
  return `${r(b.width)} × ${r(b.height)} @ ${r(b.x)},${r(b.y)}`;
}

export type StatusTone = 'none' | 'red' | 'amber' | 'sky' | 'emerald' | 'secondary';

export function statusTone(status: number | null): StatusTone {
  if (status === null) return 'none';
  if (status >= 500) return 'red';
  if (status >= 400) return 'amber';
  if (status >= 300) return 'sky';
  if (status >= 200) return 'emerald';
  return 'secondary';
}
