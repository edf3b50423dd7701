import { useEffect } from 'react';

import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';

import { matchShortcut, terminalKeepsKey } from './shortcuts';

export interface TabOps {
  spawnTab: (command?: string | null, label?: string | null, env?: Record<string, string> | null) => Promise<string | null>;
  closeTab: (id: string) => void;
  reopenTab: () => Promise<string | null>;
}

const inCodeEditor = (el: Element | null) => el?.closest('.cm-editor') != null;
const inTerminal = (el: Element | null) => el?.closest('.xterm') != null;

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
      // Saving, file search and closing a clean editor tab are the editor's own
      // page keys: it knows the text its view has not handed to the store yet.
      if (action === null || action === 'save' || action === 'fileSearch' || action === 'escape') return;
      const focus = document.activeElement;
      // The terminal's program gets its control characters; the rest still act.
      if (inTerminal(focus) && terminalKeepsKey(e)) return;
      e.preventDefault();
      // The code editor's own keys apply while it has the focus.
      if (inCodeEditor(focus)) return;
      const s = useAppStore.getState();
      const project = s.projectPath !== null && s.projectPath !== '';
      if (typeof action === 'object') {
        const tab = s.tabs[action.tab - 1];
        if (tab) s.setActiveTab(tab.id);
        return;
      }
      switch (action) {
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
          s.toggleSidebar();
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
