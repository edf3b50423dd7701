// @vitest-environment node
// The page's first chunk is what `main.tsx` reaches through static imports; it is
// parsed and run before the first screen can show. The heavy libraries must stay
// behind a dynamic import().
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { describe, expect, it } from 'vitest';

const src = fileURLToPath(new URL('..', import.meta.url));

// Static imports and re-exports of a module, without type-only ones. Dynamic
// import() calls are not matched: they start with "import(".
function staticImports(code: string): string[] {
  const out: string[] = [];
  const re = /^\s*(?:import|export)\s+(?!type\b)(?:[^'";]*?\sfrom\s+)?['"]([^'"]+)['"]/gm;
  for (let m = re.exec(code); m; m = re.exec(code)) out.push(m[1]);
  return out;
}

function resolve(from: string, spec: string): string | null {
  let base: string;
  if (spec.startsWith('@/')) base = path.join(src, spec.slice(2));
  else if (spec.startsWith('.')) base = path.resolve(path.dirname(from), spec);
  else return null;
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`])
    if (existsSync(candidate) && /\.tsx?$/.test(candidate)) return candidate;
  return null; // a style sheet or other asset
}

// The modules and packages reachable from `entry` through static imports.
function reach(entry: string): { modules: Set<string>; packages: Set<string> } {
  const modules = new Set<string>();
  const packages = new Set<string>();
  const queue = [entry];
  while (queue.length > 0) {
    const file = queue.pop()!;
    if (modules.has(file)) continue;
    modules.add(file);
    for (const spec of staticImports(readFileSync(file, 'utf8'))) {
      const next = resolve(file, spec);
      if (next) queue.push(next);
      else if (!spec.startsWith('.') && !spec.startsWith('@/')) packages.add(spec);
    }
  }
  return { modules, packages };
}

describe('first chunk', () => {
  const { modules, packages } = reach(path.join(src, 'main.tsx'));
  const relative = [...modules].map((m) => path.relative(src, m));

  it('finds the root and the sign-in screen', () => {
    expect(relative).toContain('App.tsx');
    expect(relative).toContain(path.join('features', 'academy', 'components', 'AuthScreen.tsx'));
  });

  it.each([
    ['the terminal emulator', /^@xterm\//],
    ['the auth service client', /^@supabase\//],
    ['the code editor', /^@codemirror\/|^codemirror$/],
    ['the notices', /^sonner$/],
  ])('leaves out %s', (_, pattern) => {
    expect([...packages].filter((p) => pattern.test(p))).toEqual([]);
  });

  it('leaves out the work area and the features list', () => {
    expect(relative.filter((m) => /^app[/\\](Workbench|features)\.tsx?$/.test(m))).toEqual([]);
  });
});
