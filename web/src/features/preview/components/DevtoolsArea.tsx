import { t } from '@/shared/i18n';
import type { DevToolsTab } from '@/shared/lib/types';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { selectErrorCount } from '../store/previewSlice';
import { ConsolePanel } from './ConsolePanel';
import { InspectOverlay } from './InspectOverlay';
import { NetworkPanel } from './NetworkPanel';

function Tab({ tab, children }: { tab: DevToolsTab; children: React.ReactNode }) {
  const selected = useAppStore((s) => s.devtoolsTab === tab);
  return (
    <button
      type="button"
      role="tab"
      aria-selected={selected}
      data-testid={`devtools-tab-${tab}`}
      onClick={() => useAppStore.getState().setDevtoolsTab(tab)}
      className={cn(
        'flex h-full items-center gap-1 px-2.5 text-[11px] text-[var(--text-tertiary)] hover:text-[var(--text-secondary)]',
        selected && 'bg-white/[0.05] text-[var(--text-primary)] hover:text-[var(--text-primary)]',
      )}
    >
      {children}
    </button>
  );
}

/** The console, network and inspect views under the preview. */
export function DevtoolsArea() {
  const tab = useAppStore((s) => s.devtoolsTab);
  const errors = useAppStore(selectErrorCount);
  const requests = useAppStore((s) => s.networkEntries.length);
  const inspectMode = useAppStore((s) => s.inspectMode);
  return (
    <div className="flex shrink-0 flex-col border-t border-white/[0.06]" data-testid="devtools-area">
      <div className="flex h-7 shrink-0 items-stretch border-b border-white/[0.06]" role="tablist">
        <Tab tab="console">
          {t('console')}
          {errors > 0 && (
            <span className="text-[oklch(70.4%_0.191_22.216)]" data-testid="console-tab-errors">
              {errors}
            </span>
          )}
        </Tab>
        <Tab tab="network">
          {t('network')}
          {requests > 0 && <span className="text-[var(--text-tertiary)]">{requests}</span>}
        </Tab>
        <Tab tab="inspect">
          <span className={cn(inspectMode && 'text-[var(--talvu-accent)]')}>{t('inspectMode')}</span>
        </Tab>
      </div>
      {tab === 'console' && <ConsolePanel />}
      {tab === 'network' && <NetworkPanel />}
      {tab === 'inspect' && <InspectOverlay />}
    </div>
  );
}
