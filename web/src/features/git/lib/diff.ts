// Reading a unified diff for display.

export type DiffLineKind = 'add' | 'del' | 'hunk' | 'meta' | 'context';

const META_PREFIXES = [
  'diff ',
  'index ',
  '+++',
  '---',
  'new file',
  'deleted file',
  'similarity',
  'rename ',
  'old mode',
  'new mode',
  'Binary files',
];

export function diffLineKind(line: string): DiffLineKind {
  if (META_PREFIXES.some((p) => line.startsWith(p))) return 'meta';
  if (line.startsWith('@@')) return 'hunk';
  if (line.startsWith('+')) return 'add';
  if (line.startsWith('-')) return 'del';
  return 'context';
}

/** A file git does not track yet, shown as a diff that adds every line. */
export function newFileDiff(text: string): string {
  const lines = text.endsWith('\n') ? text.slice(0, -1).split('\n') : text.split('\n');
  if (text === '') return '';
  return [`@@ -0,0 +1,${lines.length} @@`, ...lines.map((l) => `+${l}`)].join('\n');
}

/**
 * The diff from its first hunk on: the dialog names the file already, and git's
 * header spells unusual names in escaped form. A diff without hunks (a binary
 * file, a mode change) is kept whole.
 */
export function fromFirstHunk(text: string): string {
  const at = text.startsWith('@@') ? 0 : text.indexOf('\n@@');
  return at < 0 ? text : text.slice(at === 0 ? 0 : at + 1);
}
