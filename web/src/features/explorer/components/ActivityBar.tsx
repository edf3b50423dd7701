import {
  ChartColumn,
  ClipboardList,
  Folder,
  GitBranch,
  MonitorSmartphone,
  Settings,
  type LucideIcon,
} from 'lucide-react';

import { WithTooltip } from '@/shared/ui/tooltip';
import { t, type TranslationKey } from '@/shared/i18n';
import { trackEvent } from '@/shared/lib/analytics';
import type { SidebarTab } from '@/shared/lib/types';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

const TABS: ReadonlyArray<{ tab: SidebarTab; icon: LucideIcon; label: TranslationKey }> = [
  { tab: 'files', icon: Folder, label: 'files' },
  { tab: 'git', icon: GitBranch, label: 'gitSourceControl' },
  { tab: 'project', icon: ChartColumn, label: 'projectInfo' },
  { tab: 'activity', icon: ClipboardList, label: 'activityLog' },
  { tab: 'ssh', icon: MonitorSmartphone, label: 'sshRemote' },
];

/** What a click on a panel's button does: close the side panel when it shows that panel, else show it. */
export function chooseSidebarTab(tab: SidebarTab): void {
  const s = useAppStore.getState();
  if (s.sidebarOpen && s.sidebarTab === tab) {
    s.setSidebarOpen(false);
    return;
  }
  s.setSidebarTab(tab);
  s.setSidebarOpen(true);
  if (tab === 'git') trackEvent('feature_used', { feature: 'git_panel' });
}

function BarButton({
  label,
  icon: Icon,
  active,
  onClick,
  testId,
}: {
  label: string;
  icon: LucideIcon;
  active: boolean;
  onClick: () => void;
  testId: string;
}) {
  return (
    <WithTooltip label={label} side="left">
      <button
        type="button"
        aria-label={label}
        aria-pressed={active}
        data-testid={testId}
        onClick={onClick}
        className={cn(
          'relative flex size-7 items-center justify-center rounded-md transition-colors',
          active ? 'text-tv-text' : 'text-tv-text-tertiary hover:text-tv-text-secondary',
        )}
      >
        {active && (
          <span aria-hidden="true" className="absolute top-1 bottom-1 -left-1.5 w-0.5 rounded-full bg-tv-accent" />
        )}
        <Icon className="size-4" />
      </button>
    </WithTooltip>
  );
}

/** The column of panel buttons at the window's right edge. */
export function ActivityBar() {
  const sidebarOpen = useAppStore((s) => s.sidebarOpen);
  const sidebarTab = useAppStore((s) => s.sidebarTab);
  return (
    <nav
      aria-label={t('files')}
      data-testid="activity-bar"
      className="flex w-10 shrink-0 flex-col items-center gap-1.5 border-l border-white/[0.06] py-2"
    >
      {TABS.map(({ tab, icon, label }) => (
        <BarButton
          key={tab}
          label={t(label)}
          icon={icon}
          active={sidebarOpen && sidebarTab === tab}
          onClick={() => chooseSidebarTab(tab)}
          testId={`activity-${tab}`}
        />
      ))}
      <div className="mt-auto">
        <BarButton
          label={t('settings')}
          icon={Settings}
          active={false}
          onClick={() => useAppStore.getState().setSettingsOpen(true)}
          testId="activity-settings"
        />
      </div>
    </nav>
  );
}
