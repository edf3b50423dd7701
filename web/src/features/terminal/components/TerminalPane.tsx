import { SquareTerminal } from 'lucide-react';
import { useEffect } from 'react';

import { FeatureSlot } from '@/shared/components/FeatureSlot';
import { ErrorBoundary } from '@/shared/components/ErrorBoundary';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';

import { applyFont, DEFAULT_FONT_FAMILY, DEFAULT_FONT_SIZE } from '../lib/sessions';
import { spawnTab } from '../lib/tabOps';
import { TabBar } from './TabBar';
import { TerminalGlow } from './TerminalGlow';
import { TerminalView } from './TerminalView';

function FontFollower() {
  const fontSize = useAppStore((s) => (s.settings as { fontSize?: number }).fontSize);
  const fontFamily = useAppStore((s) => (s.settings as { fontFamily?: string }).fontFamily);
  useEffect(() => {
    applyFont(fontSize || DEFAULT_FONT_SIZE, fontFamily || DEFAULT_FONT_FAMILY);
  }, [fontSize, fontFamily]);
  return null;
}

/** The tab column and the stacked terminal views of the open tabs. */
export function TerminalPane() {
  const tabs = useAppStore((s) => s.tabs);
  const activeTab = useAppStore((s) => s.activeTab);
  return (
    <div className="flex h-full w-full" data-pane="terminal">
      <FontFollower />
      <aside className="flex w-[176px] shrink-0 flex-col border-r border-white/[0.06]">
        <ErrorBoundary name="terminal-tabs" fallbackTitle={t('terminalError')}>
          <TabBar />
        </ErrorBoundary>
        <div className="border-t border-white/[0.06] p-2">
          <FeatureSlot slot="profile" />
        </div>
      </aside>
      <div className="terminal-area relative min-w-0 flex-1 overflow-hidden" data-testid="terminal-area">
        {tabs.map((tab) => (
          <TerminalView key={tab.id} id={tab.id} active={tab.id === activeTab} />
        ))}
        <TerminalGlow withView={tabs.length > 0} />
        {tabs.length === 0 && (
          <div className="flex h-full flex-col items-center justify-center gap-2 text-[var(--text-tertiary)]">
            <SquareTerminal className="size-6" />
            <span className="text-sm">{t('noOpenTerminals')}</span>
            <button
              type="button"
              className="text-sm text-[var(--talvu-accent)] hover:underline"
              onClick={() => void spawnTab(null, t('terminal'))}
            >
              {t('openTerminal')}
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
