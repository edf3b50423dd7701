// Pointing the work area at a folder and taking it away again. The project's own
// state lives here; every other feature does its part through the project hooks
// it hands the app (terminal tabs, file tree, git baseline, editor, preview).
import { trackEvent } from '@/shared/lib/analytics';
import { pickDirectory } from '@/shared/lib/addons';
import { db, fs } from '@/shared/lib/bridge';
import { notifyProjectClose, notifyProjectOpen, notifyProjectReady } from '@/shared/lib/feature';
import { t } from '@/shared/i18n';
import { errorText } from '@/shared/lib/utils';
import { persistSetting } from '@/store/persist';
import { useAppStore } from '@/store';

/** A project's name: the text after the last "/", or "project" when that is empty. */
export function projectNameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1) || 'project';
}

/** Creates one global launch configuration per installed AI tool, the first time only. */
async function seedLaunchConfigs(projectId: string): Promise<void> {
  try {
    const existing = await db.launchConfigs.list(projectId);
    if (existing.length > 0) return;
    const installed = useAppStore.getState().cliTools.filter((tool) => tool.installed);
    for (const tool of installed) {
      await db.launchConfigs.create({
        cli_name: tool.bin,
        profile_name: tool.name,
        config: JSON.stringify({ args: [], env: {}, cwd: null, shell: null }),
        is_default: false,
        project_id: null,
      });
    }
    if (installed.length > 0) {
      const configs = await db.launchConfigs.list(projectId);
      useAppStore.getState().setLaunchConfigs(configs);
    }
  } catch (e) {
    console.error('[Auto-config]', errorText(e));
  }
}

async function openInBackground(name: string, path: string): Promise<void> {
  let projectId: string;
  try {
    const project = await db.projects.getOrCreate(name, path);
    projectId = project.id;
    useAppStore.getState().setProjectId(project.id, project.default_cli ?? null);
    persistSetting('lastProjectPath', path, 'setting');
  } catch (e) {
    console.error('[openProject] init failed:', errorText(e));
    await notifyProjectReady({ path, name, id: null });
    return;
  }
  await seedLaunchConfigs(projectId);
  await notifyProjectReady({ path, name, id: projectId });
}

export async function openProject(path: string): Promise<void> {
  const store = useAppStore.getState();
  const name = projectNameOf(path);
  store.setProject({ path, name, id: store.projectId, defaultCli: store.defaultCli });
  trackEvent('project_opened');
  store.addRecent({ name, path });
  notifyProjectOpen({ path, name });
  fs.startWatching(path).catch((e) => console.error('[Watcher] failed to start:', errorText(e)));
  await openInBackground(name, path);
}

export function closeProject(): void {
  fs.stopWatching().catch(() => {});
  notifyProjectClose();
  useAppStore.getState().clearProject();
  persistSetting('lastProjectPath', '', 'setting');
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
