// Project operations the root component owns and hands to the panes.
import { trackEvent } from '@/shared/lib/analytics';
import { pickDirectory } from '@/shared/lib/addons';
import { db, fs } from '@/shared/lib/bridge';
import { t } from '@/shared/i18n';
import { baseName, errorText } from '@/shared/lib/utils';
import { persistSetting } from '@/store/persist';
import { useAppStore } from '@/store';
import { toast } from 'sonner';

/** Reads the top level of `path` into the file tree; on failure the old tree stays. */
export async function loadFileTree(path: string, connectionId?: string | null): Promise<void> {
  try {
    const entries = await fs.readDir(path, connectionId ?? null);
    useAppStore.getState().setFileTree(entries);
  } catch (e) {
    toast.error(t('failedToLoadFiles'), { description: errorText(e) });
  }
}

export async function openProject(path: string): Promise<void> {
  const store = useAppStore.getState();
  const name = baseName(path);
  store.setProject({ path, name });
  persistSetting('lastProjectPath', path);
  trackEvent('project_opened');
  void loadFileTree(path);
  try {
    const project = await db.projects.getOrCreate(name, path);
    if (useAppStore.getState().projectPath === path) store.setProjectId(project.id, project.default_cli);
  } catch (e) {
    console.error('[DB] getOrCreateProject:', errorText(e));
  }
}

export function closeProject(): void {
  const store = useAppStore.getState();
  store.clearProject();
  store.setFileTree([]);
  store.clearTerminalTabs();
  store.clearEditorTabs();
  store.setSettingsOpen(false);
  persistSetting('lastProjectPath', '');
}

/** The native folder picker; the chosen path or null. */
export async function pickFolder(): Promise<string | null> {
  try {
    return await pickDirectory({ title: t('selectProjectFolder') });
  } catch (e) {
    console.error('[Dialog] pickFolder:', errorText(e));
    return null;
  }
}

export async function handleOpenFolder(): Promise<void> {
  const path = await pickFolder();
  if (path) await openProject(path);
}
