import { t } from '@/shared/i18n';
import { db } from '@/shared/lib/bridge';
import type { Feature } from '@/shared/lib/feature';
import { errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { closeAllTabs, restoreProjectTabs, spawnTab } from './lib/tabOps';

export const terminalFeature: Feature = {
  id: 'terminal',
  // Without a project record there are no saved sessions: one plain tab.
  onProjectReady: ({ id }) => (id ? restoreProjectTabs(id) : spawnTab(null, t('terminal')).then(() => {})),
  onProjectClose: () => {
    closeAllTabs();
    const { projectId } = useAppStore.getState();
    if (projectId) db.sessions.closeAll(projectId).catch((e) => console.error('[DB] closeAll:', errorText(e)));
  },
};
