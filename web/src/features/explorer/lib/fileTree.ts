import { toast } from 'sonner';

import { t } from '@/shared/i18n';
import { fs } from '@/shared/lib/bridge';
import { errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

/** Reads the top level of `path` into the file tree; on failure the old tree stays. */
export async function loadFileTree(path: string, connectionId?: string | null): Promise<void> {
  try {
    const entries = await fs.readDir(path, connectionId ?? null);
    useAppStore.getState().setFileTree(entries);
  } catch (e) {
    toast.error(t('failedToLoadFiles'), { description: errorText(e) });
  }
}
