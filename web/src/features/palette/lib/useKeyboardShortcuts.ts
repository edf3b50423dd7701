import { useEffect } from 'react';
import { toast } from 'sonner';

import { t } from '@/shared/i18n';
import { fs } from '@/shared/lib/bridge';
import { errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { matchShortcut, terminalKeepsKey } from './shortcuts';

export interface TabOps {
  spawnTab: (command?: string | null, label?: string | null, env?: Record<string, string> | null) => Promise<string | null>;
  closeTab: (id: string) => void;
  reopenTab: () => Promise<string | null>;
}

const inTextField = (el: Element | null) =>
  el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement;
const inCodeEditor = (el: Element | null) => el?.closest('.cm-editor') != null;
const inTerminal = (el: Element | null) => el?.closest('.xterm') != null;

/** The shown editor tab written to disk when it has unsaved changes. */
export async function saveShownEditorTab(): Promise<void> {
  const s = useAppStore.getState() as ReturnType<typeof useAppStore.getState> & {
    markTabSaved?: (path: string, text: string) => void;
  };
  const tab = s.editorTabs.find((x) => x.path === s.activeEditorTab);
  if (!tab || tab.content === tab.savedContent) return;
  const text = tab.content;
  try {
    await fs.writeFile(tab.path, text);
    s.markTabSaved?.(tab.path, text);
    toast.success(t('fileSaved'));
  } catch (e) {
    toast.error(`${t('failedToSave')}: ${errorText(e)}`);
  }
}

/** Starts the last launch configuration again as a terminal tab. */
export function relaunchLast(ops: TabOps): void {
  const s = useAppStore.getState();
  const config = s.launchConfigs.find((c) => c.id === s.lastLaunchConfigId);
  if (!s.projectPath || !config) return;
  try {
    const payload = JSON.parse(config.config) as { args?: string[]; env?: Record<string, string> };
    const command = [config.cli_name, ...(payload.args ?? [])].join(' ');
    const env = payload.env && Object.keys(payload.env).length > 0 ? payload.env : null;
    void ops.spawnTab(command, config.profile_name, env);
  } catch {
    void ops.spawnTab(config.cli_name, config.profile_name, null);
  }
}

export function useKeyboardShortcuts(ops: TabOps): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = matchShortcut(e);
      if (action === null) return;
      const focus = document.activeElement;
      if (action === 'escape') {
        if (inTextField(focus) || inCodeEditor(focus) || inTerminal(focus)) return;
        const s = useAppStore.getState() as ReturnType<typeof useAppStore.getState> & { closeEditorTab?: (path: string) => void };
        const tab = s.editorTabs.find((x) => x.path === s.activeEditorTab);
        if (tab && tab.content === tab.savedContent) s.closeEditorTab?.(tab.path);
        return;
      }
      // The terminal's program gets its control characters; the rest still act.
      if (inTerminal(focus) && terminalKeepsKey(e)) return;
      e.preventDefault();
      if (inCodeEditor(focus) && action !== 'save') return;
      const s = useAppStore.getState();
      const project = s.projectPath !== null && s.projectPath !== '';
      if (typeof action === 'object') {
        const tab = s.tabs[action.tab - 1];
        if (tab) s.setActiveTab(tab.id);
        return;
      }
      switch (action) {
        case 'save':
          void saveShownEditorTab();
          return;
        case 'palette':
          s.toggleCommandPalette();
          return;
        case 'newTerminal':
          if (project) void ops.spawnTab(null, t('terminal'));
          return;
        case 'closeTab':
          if (project && s.activeTab) ops.closeTab(s.activeTab);
          return;
        case 'reopenTab':
          if (project) void ops.reopenTab();
          return;
        case 'sidebar':
          s.setSidebarOpen(!s.sidebarOpen);
          return;
        case 'fileSearch':
          if (project) s.toggleFileSearch();
          return;
        case 'settings':
          s.toggleSettings();
          return;
        case 'preview':
          if (project) s.togglePreview();
          return;
        case 'relaunch':
          relaunchLast(ops);
          return;
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [ops]);
}
