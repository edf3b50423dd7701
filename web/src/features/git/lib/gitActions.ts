// The Source Control panel's actions. Each failure is shown with git's own words;
// each success reads the state again at once instead of waiting for the watcher.
import { toast } from 'sonner';

import { t, type TranslationKey } from '@/shared/i18n';
import { git } from '@/shared/lib/bridge';
import type { GitInfo } from '@/shared/lib/types';
import { errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { refreshGitInfo } from './gitState';

async function run(action: (path: string) => Promise<unknown>, failure: TranslationKey): Promise<void> {
  const path = useAppStore.getState().projectPath;
  if (!path) return;
  try {
    await action(path);
  } catch (e) {
    toast.error(t(failure), { description: errorText(e) });
    return;
  }
  void refreshGitInfo();
}

export const stageFile = (file: string) => run((path) => git.stage(path, [file]), 'gitStageError');
export const unstageFile = (file: string) => run((path) => git.unstage(path, [file]), 'gitUnstageError');
export const stageAll = () => run((path) => git.stageAll(path), 'gitStageError');
export const unstageAll = () => run((path) => git.unstageAll(path), 'gitUnstageError');

/** A commit needs words, something staged, and no other commit under way. */
export function canCommit(message: string, info: GitInfo | null, isCommitting: boolean): boolean {
  return message.trim() !== '' && (info?.stagedCount ?? 0) > 0 && !isCommitting;
}

export async function commit(): Promise<void> {
  const s = useAppStore.getState();
  const path = s.projectPath;
  if (!path || !canCommit(s.commitMessage, s.gitInfo, s.isCommitting)) return;
  s.setIsCommitting(true);
  try {
    const result = await git.commit(path, s.commitMessage.trim());
    toast.success(t('gitCommitted'), { description: result.hash });
    useAppStore.getState().setCommitMessage('');
    void refreshGitInfo();
  } catch (e) {
    // The message stays for another try.
    toast.error(t('gitCommitError'), { description: errorText(e) });
  } finally {
    useAppStore.getState().setIsCommitting(false);
  }
}
