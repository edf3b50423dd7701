import { toast } from 'sonner';

import { t } from '@/shared/i18n';
import { fs } from '@/shared/lib/bridge';
import { errorText } from '@/shared/lib/utils';
import { useAppStore, type AppStore } from '@/store';

import { FolderTree } from './folderTree';

/** Reads the top level of `path` into the file tree; on failure the old tree stays. */
export async function loadFileTree(path: string, connectionId?: string | null): Promise<void> {
  try {
    const entries = await fs.readDir(path, connectionId ?? null);
    useAppStore.getState().setFileTree(entries);
  } catch (e) {
    toast.error(t('failedToLoadFiles'), { description: errorText(e) });
  }
}

/** The folders of the open project's tree. */
export const folderTree = new FolderTree(
  (path) => fs.readDir(path, null),
  (e) => toast.error(t('failedToReadDir'), { description: errorText(e) }),
);

/** What clicking a file in the tree does: its text goes to the editor, or the failure to a toast. */
export async function openFileFromTree(path: string): Promise<void> {
  let text: string;
  try {
    text = await fs.readFile(path, null);
  } catch (e) {
    toast.error(t('failedToReadFile'), { description: errorText(e) });
    return;
  }
  useAppStore.getState().setOpenFile(path, text);
}

/** The path of the file the editor shows, which the tree highlights. */
export function selectOpenFilePath(s: AppStore): string | null {
  return s.activeEditorTab;
}
