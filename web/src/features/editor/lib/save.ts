// Writing open files to disk.
import { toast } from 'sonner';

import { t } from '@/shared/i18n';
import { fs } from '@/shared/lib/bridge';
import { handleError } from '@/shared/lib/errors';
import { useAppStore } from '@/store';

import { flushTabContent, isTabDirty } from '../store/editorSlice';

/** Writes `text` as the file of the tab at `path`; true when it was written. */
export async function writeTab(path: string, text: string): Promise<boolean> {
  try {
    await fs.writeFile(path, text);
  } catch (e) {
    handleError(e, t('failedToSave'));
    return false;
  }
  // Edits made while the write was under way keep the tab dirty.
  useAppStore.getState().markTabSaved(path, text);
  toast.success(t('fileSaved'));
  return true;
}

/** Saves the shown tab when it has unsaved changes; does nothing otherwise. */
export async function saveActiveEditorTab(): Promise<void> {
  flushTabContent();
  const s = useAppStore.getState();
  const tab = s.editorTabs.find((x) => x.path === s.activeEditorTab);
  if (!tab || !isTabDirty(tab)) return;
  await writeTab(tab.path, tab.content);
}
