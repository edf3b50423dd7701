// How the Source Control lists show a file: its kind's icon and colour, the
// status letter, and its name apart from its folder.
import type { ChangedFile } from '@/shared/lib/types';

export type ListKind = 'staged' | 'changes';

const KIND_COLOURS: Record<string, string> = {
  modified: '#eab308',
  added: '#22c55e',
  deleted: '#ef4444',
  untracked: '#a1a1a8',
  renamed: '#c4a882',
  copied: '#c4a882',
  other: '#6e6e76',
};

export function kindColour(kind: string): string {
  return KIND_COLOURS[kind] ?? '#52525b';
}

const KIND_LETTERS: Record<string, string> = {
  modified: 'M',
  added: 'A',
  deleted: 'D',
  untracked: 'U',
  renamed: 'R',
  copied: 'C',
};

/**
 * The letter shown at a row's end: git's own letter for the side of the change the
 * list shows (index for staged, work tree for changes), "U" for untracked.
 */
export function statusLetter(kind: string, list: ListKind, status: string | undefined): string {
  if (kind === 'untracked') return 'U';
  const letter = status?.[list === 'staged' ? 0 : 1];
  if (letter && letter !== ' ' && letter !== '?') return letter;
  return KIND_LETTERS[kind] ?? '?';
}

/** The two status letters of every changed file, by its file text. */
export function statusByFile(changed: readonly ChangedFile[] | undefined): Map<string, string> {
  return new Map((changed ?? []).map((f) => [f.file, f.status]));
}

/** A file text split at its last "/": the folder part ("" in the root) and the name. */
export function splitFile(file: string): { dir: string; name: string } {
  const slash = file.lastIndexOf('/');
  return slash < 0 ? { dir: '', name: file } : { dir: file.slice(0, slash), name: file.slice(slash + 1) };
}
