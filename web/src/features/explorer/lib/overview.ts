// How the project overview words and colours what it shows.

/** A byte count as people read it: B below 1 KiB, then KB and MB with one decimal. */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

const EXTENSION_COLOURS: Record<string, string> = {
  ts: '#3178c6',
  tsx: '#3178c6',
  js: '#f7df1e',
  jsx: '#f7df1e',
  css: '#a855f7',
  scss: '#cd6799',
  html: '#e34f26',
  json: '#a1a1a8',
  rs: '#dea584',
  py: '#3776ab',
  go: '#00add8',
  md: '#6e6e76',
  toml: '#9c4221',
  yaml: '#cb171e',
  yml: '#cb171e',
  svg: '#ffb13b',
  png: '#a3e635',
  jpg: '#a3e635',
  lock: '#303036',
};

export function extensionColour(ext: string): string {
  return EXTENSION_COLOURS[ext] ?? '#6e6e76';
}

/** The filled share of an extension's bar, against the most frequent one; never below 8 %. */
export function barPercent(count: number, first: number): number {
  return Math.max(8, first > 0 ? (count / first) * 100 : 0);
}

/** Changed files listed before the rest is summed up. */
export const OVERVIEW_CHANGES_SHOWN = 8;
/** Extensions drawn as bars. */
export const OVERVIEW_EXTENSIONS_SHOWN = 6;
