import { useEffect, useState } from 'react';

import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/shared/ui/dialog';
import { Loader } from '@/shared/components/Loader';
import { t } from '@/shared/i18n';
import { fs, git } from '@/shared/lib/bridge';
import type { StagedFile } from '@/shared/lib/types';
import { cn, errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { diffLineKind, fromFirstHunk, newFileDiff, type DiffLineKind } from '../lib/diff';
import type { ListKind } from '../lib/fileRows';

export interface DiffTarget {
  list: ListKind;
  file: StagedFile;
}

const LINE_CLASSES: Record<DiffLineKind, string> = {
  add: 'bg-[#22c55e]/10 text-[#86efac]',
  del: 'bg-[#ef4444]/10 text-[#fca5a5]',
  hunk: 'text-tv-accent',
  meta: 'text-tv-text-tertiary',
  context: 'text-tv-text-secondary',
};

type Loaded = { state: 'loading' } | { state: 'done'; text: string } | { state: 'failed'; error: string };

async function readDiff(projectPath: string, { list, file }: DiffTarget): Promise<string> {
  // git has nothing to compare an untracked file with: all of it is new.
  if (file.kind === 'untracked' && list === 'changes') {
    return newFileDiff(await fs.readFile(`${projectPath.replace(/\/+$/, '')}/${file.file}`, null));
  }
  return fromFirstHunk(await git.diff(projectPath, file.file, list === 'staged'));
}

/** The changes of one file: staged ones against the last commit, the others against the index. */
export function DiffDialog({ target, onClose }: { target: DiffTarget | null; onClose: () => void }) {
  const projectPath = useAppStore((s) => s.projectPath);
  const [loaded, setLoaded] = useState<Loaded>({ state: 'loading' });

  useEffect(() => {
    if (!target || !projectPath) return;
    let alive = true;
    setLoaded({ state: 'loading' });
    readDiff(projectPath, target).then(
      (text) => alive && setLoaded({ state: 'done', text }),
      (e) => alive && setLoaded({ state: 'failed', error: errorText(e) }),
    );
    return () => {
      alive = false;
    };
  }, [target, projectPath]);

  return (
    <Dialog open={target !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="flex max-h-[80vh] flex-col gap-3 sm:max-w-4xl" data-testid="git-diff">
        <DialogTitle className="truncate pr-6 font-mono text-sm" data-testid="git-diff-file">
          {target?.file.file}
        </DialogTitle>
        <DialogDescription className="text-xs">
          {target?.list === 'staged' ? t('gitStagedChanges') : t('gitChanges')}
        </DialogDescription>
        <div className="min-h-0 flex-1 overflow-auto rounded-md border border-white/[0.06] bg-black/20">
          {loaded.state === 'loading' && (
            <div className="flex justify-center p-6">
              <Loader />
            </div>
          )}
          {loaded.state === 'failed' && (
            <div className="p-4 text-xs text-[var(--status-error)]" data-testid="git-diff-error">
              {loaded.error}
            </div>
          )}
          {loaded.state === 'done' &&
            (loaded.text === '' ? (
              <div className="p-4 text-xs text-tv-text-tertiary" data-testid="git-diff-empty">
                {t('gitNoChanges')}
              </div>
            ) : (
              <pre className="min-w-fit py-2 font-mono text-[11px] leading-[18px]" data-testid="git-diff-text">
                {loaded.text.split('\n').map((line, i) => (
                  <div key={i} className={cn('px-3 whitespace-pre', LINE_CLASSES[diffLineKind(line)])}>
                    {line || ' '}
                  </div>
                ))}
              </pre>
            ))}
        </div>
      </DialogContent>
    </Dialog>
  );
}
