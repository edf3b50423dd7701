// File paths in terminal output that become links to the editor.

export const FILE_LINK_EXTENSIONS = new Set([
  'ts', 'tsx', 'js', 'jsx', 'mjs', 'cjs', 'json', 'rs', 'toml', 'md', 'css', 'scss', 'less', 'html', 'vue',
  'svelte', 'py', 'go', 'rb', 'java', 'c', 'cpp', 'h', 'hpp', 'yaml', 'yml', 'sql', 'sh', 'bash', 'zsh', 'txt',
  'env', 'lock', 'xml', 'svg', 'prisma', 'graphql', 'proto', 'cfg', 'conf', 'ini',
]);

const RELATIVE_PATH = /(?:\.\/|[\w@][\w@.-]*\/)([\w@.-]+\/)*[\w@.-]+\.[\w]{1,10}(?::\d+(?::\d+)?)?/g;
const ABSOLUTE_PATH = /\/(?:[\w@.-]+\/)+[\w@.-]+\.[\w]{1,10}(?::\d+(?::\d+)?)?/g;
const POSITION_SUFFIX = /:\d+(?::\d+)?$/;

export interface FileLinkMatch {
  /** Index of the first character in the line. */
  start: number;
  /** The matched text, with any line or line-and-column suffix. */
  text: string;
  /** The path without the suffix. */
  path: string;
}

/** The line (and column) a link's suffix names, or null without one. */
export function linkPosition(text: string): { line: number; col?: number } | null {
  const m = /:(\d+)(?::(\d+))?$/.exec(text);
  if (!m) return null;
  return m[2] ? { line: Number(m[1]), col: Number(m[2]) } : { line: Number(m[1]) };
}

export function stripPosition(text: string): string {
  return text.replace(POSITION_SUFFIX, '');
}

/** The file paths of one line of output, one per path, in line order. */
export function findFileLinks(line: string): FileLinkMatch[] {
  const text = line.replace(/\s+$/, '');
  const kept: FileLinkMatch[] = [];
  const seen = new Set<string>();
  for (const pattern of [RELATIVE_PATH, ABSOLUTE_PATH]) {
    for (const m of text.matchAll(pattern)) {
      const start = m.index ?? 0;
      const path = stripPosition(m[0]);
      const dot = path.lastIndexOf('.');
      const ext = dot >= 0 ? path.slice(dot + 1).toLowerCase() : '';
      if (!FILE_LINK_EXTENSIONS.has(ext)) continue;
      if (text.slice(Math.max(0, start - 8), start).includes('://')) continue;
      const key = `${start}:${m[0]}`;
      if (seen.has(key)) continue;
      seen.add(key);
      kept.push({ start, text: m[0], path });
    }
  }
  // A path found whole by one pattern and as a tail by the other gives one link:
  // the match that starts first wins every overlap.
  kept.sort((a, b) => a.start - b.start || b.text.length - a.text.length);
  const result: FileLinkMatch[] = [];
  let end = -1;
  for (const m of kept) {
    if (m.start < end) continue;
    result.push(m);
    end = m.start + m.text.length;
  }
  return result;
}

/** The file a link opens: absolute paths as they are, others under the project. */
export function resolveFileLink(linkText: string, projectPath: string): string {
  const path = stripPosition(linkText);
  if (path.startsWith('/')) return path;
  return `${projectPath}/${path.replace(/^\.\//, '')}`;
}
