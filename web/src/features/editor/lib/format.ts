// Texts the editor's surroundings show: language labels, sizes, breadcrumb parts,
// and the file search's candidates.
import type { FileEntry } from '@/shared/lib/types';

const LANGUAGE_LABELS: Record<string, string> = {
  javascript: 'JavaScript',
  typescript: 'TypeScript',
  jsx: 'JSX',
  tsx: 'TSX',
  html: 'HTML',
  css: 'CSS',
  json: 'JSON',
  markdown: 'Markdown',
  yaml: 'YAML',
  shell: 'Shell',
  python: 'Python',
  rust: 'Rust',
  go: 'Go',
  java: 'Java',
  cpp: 'C++',
  php: 'PHP',
  sql: 'SQL',
  xml: 'XML',
  toml: 'TOML',
  c: 'C',
  plaintext: 'Plain Text',
};

// A tab's language is its file's extension; the extensions whose language has
// another name in the table above. A file without one is plain text.
const LANGUAGE_OF_EXTENSION: Record<string, string> = {
  '': 'plaintext',
  js: 'javascript',
  mjs: 'javascript',
  cjs: 'javascript',
  ts: 'typescript',
  mts: 'typescript',
  cts: 'typescript',
  htm: 'html',
  jsonc: 'json',
  md: 'markdown',
  mdx: 'markdown',
  yml: 'yaml',
  sh: 'shell',
  bash: 'shell',
  zsh: 'shell',
  py: 'python',
  rs: 'rust',
  h: 'c',
  cc: 'cpp',
  cxx: 'cpp',
  hpp: 'cpp',
  hh: 'cpp',
  svg: 'xml',
};

/** The status bar's name for a tab's language (its extension, in any case), or the extension unchanged. */
export function languageLabel(language: string): string {
  const key = language.toLowerCase();
  return LANGUAGE_LABELS[LANGUAGE_OF_EXTENSION[key] ?? key] ?? language;
}

// The encoder's buffer, kept between calls: the status bar measures the whole
// file after edits, and the engine's encoder does it far faster than a loop in script.
let sizeBuffer = new Uint8Array(0);
const encoder = typeof TextEncoder === 'function' ? new TextEncoder() : null;

/** The length of `text` encoded as UTF-8 (an unpaired surrogate counts as the 3 bytes of U+FFFD). */
export function utf8Length(text: string): number {
  if (encoder) {
    if (sizeBuffer.length < text.length * 3) sizeBuffer = new Uint8Array(text.length * 3);
    return encoder.encodeInto(text, sizeBuffer).written;
  }
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        n += 4;
        i++;
      } else n += 3;
    } else n += 3;
  }
  return n;
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

/** The breadcrumb's parts of a file path, relative to the project when one is open. */
export function breadcrumbParts(path: string, projectPath: string | null): string[] {
  let rel: string;
  if (projectPath) {
    rel = path.replace(projectPath, '');
    if (rel.startsWith('/')) rel = rel.slice(1);
  } else {
    rel = path.slice(path.lastIndexOf('/') + 1);
  }
  return rel.split('/').filter((p) => p.length > 0);
}

/** A path shown relative to the project: without the project path and the character after it. */
export function relativeToProject(path: string, projectPath: string | null): string {
  return projectPath && path.startsWith(projectPath) ? path.slice(projectPath.length + 1) : path;
}

export const FILE_SEARCH_LIMIT = 50;

/** Files of the tree, depth first (an entry, then the children its record carries). */
export function treeFiles(tree: FileEntry[]): FileEntry[] {
  const out: FileEntry[] = [];
  const walk = (entries: FileEntry[]) => {
    for (const e of entries) {
      if (!e.isDir) out.push(e);
      if (e.children) walk(e.children);
    }
  };
  walk(tree);
  return out;
}

/** The files the search offers for `query`: all when it is blank, else those whose name or path holds it. */
export function searchFiles(files: FileEntry[], query: string): FileEntry[] {
  if (query.trim() === '') return files.slice(0, FILE_SEARCH_LIMIT);
  const q = query.toLowerCase();
  const found: FileEntry[] = [];
  for (const f of files) {
    if (f.name.toLowerCase().includes(q) || f.path.toLowerCase().includes(q)) {
      found.push(f);
      if (found.length === FILE_SEARCH_LIMIT) break;
    }
  }
  return found;
}
