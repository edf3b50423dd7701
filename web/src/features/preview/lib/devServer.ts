// The dev server the panel starts: a command line the user confirms, split into a
// program and its arguments (it runs without a shell), in the project's folder.
import { fs } from '@/shared/lib/bridge';
import type { ServerConfig } from '@/shared/lib/types';

/**
 * Splits a command line the way a shell would split plain words: blanks separate,
 * single quotes keep everything, double quotes keep all but backslash escapes, and
 * a backslash outside quotes keeps the next character. Null when a quote is left open.
 */
export function splitCommandLine(line: string): string[] | null {
  const words: string[] = [];
  let word = '';
  let inWord = false;
  let quote: "'" | '"' | null = null;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (quote === "'") {
      if (c === "'") quote = null;
      else word += c;
    } else if (quote === '"') {
      if (c === '"') quote = null;
      else if (c === '\\' && i + 1 < line.length && '"\\$`'.includes(line[i + 1])) word += line[++i];
      else word += c;
    } else if (c === "'" || c === '"') {
      quote = c;
      inWord = true;
    } else if (c === '\\' && i + 1 < line.length) {
      word += line[++i];
      inWord = true;
    } else if (/\s/.test(c)) {
      if (inWord) words.push(word);
      word = '';
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote) return null;
  if (inWord) words.push(word);
  return words;
}

// A static folder is served by Python on a free port of the loopback address,
// which its start line then names.
export const STATIC_SERVER_COMMAND = 'python3 -m http.server --bind 127.0.0.1 0';

/** The command a project most likely starts its site with, from its package scripts. */
export function guessFromPackageJson(text: string | null): string | null {
  if (text === null) return null;
  try {
    const scripts = (JSON.parse(text) as { scripts?: Record<string, unknown> }).scripts ?? {};
    if (typeof scripts.dev === 'string') return 'npm run dev';
    if (typeof scripts.start === 'string') return 'npm start';
    if (typeof scripts.serve === 'string') return 'npm run serve';
  } catch {
    // Not JSON: no guess from it.
  }
  return null;
}

export async function guessDevCommand(projectPath: string): Promise<string> {
  const pkg = await fs.readFile(`${projectPath}/package.json`).catch(() => null);
  return guessFromPackageJson(pkg) ?? STATIC_SERVER_COMMAND;
}

export const devCommandSettingKey = (projectPath: string) => `devServerCommand:${projectPath}`;

export function serverConfigFor(line: string, projectPath: string, name: string): ServerConfig | null {
  const words = splitCommandLine(line.trim());
  if (!words || words.length === 0) return null;
  const [command, ...args] = words;
  return {
    name,
    command,
    args,
    cwd: projectPath,
    // Output reaches us through pipes: Python would hold its start line back in a
    // buffer, and some tools would open a browser of their own.
    env: { PYTHONUNBUFFERED: '1', BROWSER: 'none' },
  };
}
