import type { Feature } from '@/shared/lib/feature';
import { useAppStore } from '@/store';

import { SshPasswordPrompt } from './components/SshPasswordPrompt';
import { SshConnectionList } from './components/SshConnectionList';
import { SshStatusBadge } from './components/SshStatusBadge';

export const sshFeature: Feature = {
  id: 'ssh',
  titleBar: { right: SshStatusBadge },
  dialogs: [SshPasswordPrompt],
  sidebarPanels: { ssh: SshConnectionList },
  // Closing a project disconnects through the store, so the lists never go stale.
  onProjectClose: () => {
    const s = useAppStore.getState();
    for (const c of s.activeConnections) void s.sshDisconnect(c.id);
  },
};
