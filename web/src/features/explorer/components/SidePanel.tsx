import { useContext } from 'react';

import { t, type TranslationKey } from '@/shared/i18n';
import { SidebarPanelsContext } from '@/shared/lib/sidebarPanels';
import type { SidebarTab } from '@/shared/lib/types';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

const TITLES: Record<Exclude<SidebarTab, 'files'>, TranslationKey> = {
  activity: 'activityLog',
  project: 'projectInfo',
  git: 'gitSourceControl',
  ssh: 'sshRemote',
};

export const SIDE_PANEL_WIDTH = 208;

/**
 * The panel beside the activity bar. It slides shut to zero width but keeps the
 * chosen panel in the page, so that panel keeps its state and its subscriptions.
 */
export function SidePanel() {
  const open = useAppStore((s) => s.sidebarOpen);
  const tab = useAppStore((s) => s.sidebarTab);
  const projectName = useAppStore((s) => s.projectName);
  const panelOf = useContext(SidebarPanelsContext);
  const Panel = panelOf(tab);
  const title = tab === 'files' ? (projectName ?? '') : t(TITLES[tab]);

  return (
    <aside
      data-testid="side-panel"
      data-open={open}
      data-tab={tab}
      className={cn(
        'shrink-0 overflow-hidden border-l transition-[width,opacity,visibility] duration-200',
        // Hidden once shut, so its controls leave the focus order.
        open ? 'visible border-white/[0.06] opacity-100' : 'invisible border-transparent opacity-0',
      )}
      style={{ width: open ? SIDE_PANEL_WIDTH : 0 }}
    >
      <div className="flex h-full flex-col" style={{ width: SIDE_PANEL_WIDTH }}>
        <header className="flex h-10 shrink-0 items-center px-3">
          <span
            data-testid="side-panel-title"
            className="truncate text-[11px] font-medium tracking-widest text-tv-text-secondary uppercase"
          >
            {title}
          </span>
        </header>
        <div className="min-h-0 flex-1" data-testid={`panel-${tab}`}>
          {Panel ? <Panel key={tab} /> : <div className="h-full" data-testid="panel-placeholder" />}
        </div>
      </div>
    </aside>
  );
}
