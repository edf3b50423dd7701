// Language modes by file extension. Each mode is its own chunk of the page,
// fetched the first time a file of that kind is shown and shared afterwards.
import type { Extension } from '@codemirror/state';

type Loader = () => Promise<Extension>;

const javascript =
  (opts: { jsx?: boolean; typescript?: boolean }): Loader =>
  () =>
    import('@codemirror/lang-javascript').then((m) => m.javascript(opts));
const json: Loader = () => import('@codemirror/lang-json').then((m) => m.json());

const LOADERS: Record<string, Loader> = {
  js: javascript({}),
  mjs: javascript({}),
  cjs: javascript({}),
  jsx: javascript({ jsx: true }),
  ts: javascript({ typescript: true }),
  tsx: javascript({ jsx: true, typescript: true }),
  html: () => import('@codemirror/lang-html').then((m) => m.html()),
  htm: () => import('@codemirror/lang-html').then((m) => m.html()),
  css: () => import('@codemirror/lang-css').then((m) => m.css()),
  scss: () => import('@codemirror/lang-css').then((m) => m.css()),
  json,
  jsonc: json,
  md: () => import('@codemirror/lang-markdown').then((m) => m.markdown()),
  mdx: () => import('@codemirror/lang-markdown').then((m) => m.markdown()),
  rs: () => import('@codemirror/lang-rust').then((m) => m.rust()),
  go: () => import('@codemirror/lang-go').then((m) => m.go()),
  c: () => import('@codemirror/lang-cpp').then((m) => m.cpp()),
  cpp: () => import('@codemirror/lang-cpp').then((m) => m.cpp()),
  h: () => import('@codemirror/lang-cpp').then((m) => m.cpp()),
  hpp: () => import('@codemirror/lang-cpp').then((m) => m.cpp()),
  java: () => import('@codemirror/lang-java').then((m) => m.java()),
  py: () => import('@codemirror/lang-python').then((m) => m.python()),
  php: () => import('@codemirror/lang-php').then((m) => m.php()),
  sql: () => import('@codemirror/lang-sql').then((m) => m.sql()),
  xml: () => import('@codemirror/lang-xml').then((m) => m.xml()),
  svg: () => import('@codemirror/lang-xml').then((m) => m.xml()),
  // Configuration formats are coloured with the JSON mode.
  toml: json,
  yaml: json,
  yml: json,
};

const loaded = new Map<string, Extension>();

/** Whether files with this extension get a language mode at all. */
export function hasLanguage(extension: string): boolean {
  return extension.toLowerCase() in LOADERS;
}

/** The language mode of an extension when it is loaded already, else null. */
export function loadedLanguage(extension: string): Extension | null {
  return loaded.get(extension.toLowerCase()) ?? null;
}

/** The language mode of an extension, or null for plain text. A failed load is not remembered. */
export async function loadLanguage(extension: string): Promise<Extension | null> {
  const ext = extension.toLowerCase();
  const cached = loaded.get(ext);
  if (cached) return cached;
  const load = LOADERS[ext];
  if (!load) return null;
  try {
    const mode = await load();
    loaded.set(ext, mode);
    return mode;
  } catch (e) {
    console.warn(`[Talvu] Failed to load language for .${extension}:`, e);
    return null;
  }
}
