// Reading a unified diff for display.

export type DiffLineKind = 'add' | 'del' | 'hunk' | 'meta' | 'context';

const META_PREFIXES = ['diff ', 'index ', '+++', '---', 'new file', 'deleted file', 'similarity', 'rename ', 'old mode', 'new mode', 'Binary files'];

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
