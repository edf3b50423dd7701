// @vitest-environment node
import { fileURLToPath } from 'node:url';

import { ESLint } from 'eslint';
import { describe, expect, test } from 'vitest';

const web = fileURLToPath(new URL('..', import.meta.url));
// The committed configuration, as `npm run lint` runs it.
const eslint = new ESLint({ cwd: web });

async function crossings(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: `${web}/${file}` });
  return result.messages.map((m) => `${m.ruleId}: ${m.message}`);
}

describe('import boundaries', () => {
  test.each([
    [
      'src/features/terminal/components/X.tsx',
      "import { ProfileButton } from '@/features/academy/components/ProfileButton';",
    ],
    ['src/features/terminal/components/X.tsx', "import { academyFeature } from '@/features/academy';"],
    ['src/features/terminal/components/X.tsx', "import { x } from '../../academy/lib/initials';"],
    ['src/features/terminal/components/X.tsx', "export { x } from '@/features/editor/store/editorSlice';"],
    ['src/features/terminal/lib/x.ts', "const m = import('@/features/preview/index');"],
    ['src/features/project/lib/x.ts', "import { features } from '@/app/features';"],
    ['src/features/project/lib/x.ts', "import { WorkArea } from '@/components/layout/WorkArea';"],
    ['src/shared/lib/x.ts', "import { useAppStore } from '@/store';"],
    ['src/shared/components/x.tsx', "import { TabBar } from '@/features/terminal/components/TabBar';"],
    ['src/shared/lib/x.ts', "import { x } from '../../app/events';"],
    ['src/shared/ui/x.tsx', "import { EmptyState } from '@/components/layout/EmptyState';"],
  ])('%s may not: %s', async (file, code) => {
    const found = await crossings(file, code);
    expect(found).toHaveLength(1);
    expect(found[0]).toMatch(/^talvu\/import-boundaries: /);
  });

  test.each([
    ['src/features/terminal/components/X.tsx', "import { Button } from '@/shared/ui/button';"],
    ['src/features/terminal/components/X.tsx', "import { useAppStore } from '@/store';"],
    ['src/features/terminal/components/X.tsx', "import { persistSetting } from '@/store/persist';"],
    ['src/features/terminal/components/X.tsx', "import { spawnTab } from '../lib/tabOps';"],
    ['src/features/terminal/components/X.tsx', "import { TabBar } from '@/features/terminal/components/TabBar';"],
    ['src/features/terminal/x.test.ts', "import { installFakeShell } from '@/test/fakeShell';"],
    [
      'src/shared/lib/x.ts',
      "import { cn } from './utils'; import { Button } from '@/shared/ui/button'; import React from 'react';",
    ],
    ['src/app/x.ts', "import { openProject } from '@/features/project';"],
    ['src/components/layout/x.tsx', "import { TerminalPane } from '@/features/terminal/components/TerminalPane';"],
    ['src/store/index.ts', "import { createTerminalSlice } from '@/features/terminal/store/terminalSlice';"],
  ])('%s may: %s', async (file, code) => {
    expect(await crossings(file, code)).toEqual([]);
  });
});
