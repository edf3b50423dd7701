// Opening, closing and reopening terminal tabs, and bringing back a project's
// saved tabs.
import { toast } from 'sonner';

import { db, ssh, terminal as pty } from '@/shared/lib/bridge';
import { t } from '@/shared/i18n';
import type { CliTool } from '@/shared/lib/types';
import { errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { disposeSession, getSession, isRemoteId, startOutputHub } from './sessions';

export const SHELL_COMMAND = 'shell';

// Terminal ids restart their count in every run, so a saved session is stored
// under a key of this run: a new tab never replaces a still-active session that
// another project saved in an earlier run under the same terminal id.
const RUN_KEY = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
export const sessionKey = (id: string) => `${RUN_KEY}:${id}`;

/** The text a tab shows: the given label, else the command, else "Terminal". */
export function tabLabel(label: string | null | undefined, command: string | null | undefined): string {
  return label || command || t('terminal');
}

/** A saved or closed command turned back into what to run; a shell runs as null. */
export function commandToRun(command: string | null | undefined): string | null {
  return !command || command === SHELL_COMMAND ? null : command;
}

export async function spawnTab(
  command?: string | null,
  label?: string | null,
  env?: Record<string, string> | null,
): Promise<string | null> {
  const s = useAppStore.getState();
  const projectPath = s.projectPath;
  const projectId = s.projectId;
  const shellSetting = (s.settings as { shell?: string }).shell;
  const tabCount = s.tabs.length;
  const connectionId = s.activeConnectionId;
  const program = command || null;

  await startOutputHub().catch(() => {});
  let id: string;
  try {
    if (connectionId) {
      id = await ssh.spawnTerminal(connectionId);
    } else {
      id = await pty.spawn({
        command: program,
        cwd: projectPath,
        shell: shellSetting ? shellSetting : null,
        env: env && Object.keys(env).length > 0 ? env : null,
      });
    }
  } catch (e) {
    toast.error(t('failedToSpawnTerminal'), { description: errorText(e) });
    return null;
  }
  const name = tabLabel(label, program);
  getSession(id);
  const store = useAppStore.getState();
  store.addTab({
    id,
    label: name,
    command: program ?? SHELL_COMMAND,
    ...(connectionId ? { connectionId } : {}),
  });
  if (program) store.addActivity('command', program);
  if (projectId) {
    db.sessions
      .save({ id: sessionKey(id), project_id: projectId, label: name, command: program, cwd: projectPath, sort_order: tabCount })
      .catch((e) => console.error('[DB] save session:', errorText(e)));
  }
  return id;
}

/** Ends a tab's process, forgets the tab and marks its saved session closed. */
export function closeTab(id: string): void {
  (isRemoteId(id) ? ssh.closeTerminal(id) : pty.close(id)).catch(() => {});
  useAppStore.getState().removeTab(id);
  disposeSession(id);
  db.sessions.close(sessionKey(id)).catch((e) => console.error('[DB] close session:', errorText(e)));
}

export async function reopenTab(): Promise<string | null> {
  const entry = useAppStore.getState().popClosedTab();
  if (!entry) return null;
  return spawnTab(commandToRun(entry.command), entry.label);
}

/** The label of the project's default AI tool: its installed name, else its bin. */
export function defaultToolLabel(bin: string, tools: CliTool[]): string {
  return tools.find((tool) => tool.installed && tool.bin === bin)?.name ?? bin;
}

/** Brings back the project's saved tabs in order, or opens its first tab. */
export async function restoreProjectTabs(projectId: string): Promise<void> {
  try {
    const saved = await db.sessions.list(projectId);
    await db.sessions.closeAll(projectId);
    if (saved.length > 0) {
      const ordered = [...saved].sort((a, b) => a.sort_order - b.sort_order);
      for (const session of ordered) await spawnTab(commandToRun(session.command), session.label);
      return;
    }
  } catch (e) {
    console.error('[DB] restore sessions:', errorText(e));
  }
  await spawnDefaultTab();
}

export async function spawnDefaultTab(): Promise<void> {
  const { defaultCli, cliTools } = useAppStore.getState();
  if (defaultCli) await spawnTab(defaultCli, defaultToolLabel(defaultCli, cliTools));
  else await spawnTab(null, t('terminal'));
}

/** Closes every tab's process and forgets all tabs (the project is closing). */
export function closeAllTabs(): void {
  const { tabs, clearTabs } = useAppStore.getState();
  for (const tab of tabs) {
    (isRemoteId(tab.id) ? ssh.closeTerminal(tab.id) : pty.close(tab.id)).catch(() => {});
    disposeSession(tab.id);
  }
  clearTabs();
}
