/**
 * Cuts Markdown into top-level blocks at blank lines outside fenced code, so a
 * growing answer re-renders only its last block while it streams.
 */
export function splitBlocks(text: string): string[] {
  const blocks: string[] = [];
  let start = 0;
  let fence: string | null = null;
  let pos = 0;
  while (pos < text.length) {
    const end = text.indexOf('\n', pos);
    const lineEnd = end < 0 ? text.length : end;
    const line = text.slice(pos, lineEnd);
    const marker = /^\s{0,3}(`{3,}|~{3,})/.exec(line)?.[1];
    if (marker) {
      if (fence === null) fence = marker[0];
      else if (marker[0] === fence) fence = null;
    } else if (fence === null && line.trim() === '') {
      const block = text.slice(start, pos).replace(/\n$/, '');
      if (block.trim() !== '') blocks.push(block);
      start = lineEnd + 1;
    }
    if (end < 0) break;
    pos = end + 1;
  }
  const rest = text.slice(start);
  if (rest.trim() !== '') blocks.push(rest);
  return blocks;
}
