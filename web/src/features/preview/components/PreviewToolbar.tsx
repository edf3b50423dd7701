import {
  Camera,
  Crosshair,
  Monitor,
  Moon,
  RotateCw,
  Smartphone,
  Square,
  Sun,
  Tablet,
  SquareTerminal,
  X,
  Zap,
} from 'lucide-react';
import type { ReactElement } from 'react';
import { toast } from 'sonner';

import { WithTooltip } from '@/shared/ui/tooltip';
import { Loader } from '@/shared/components/Loader';
import { t } from '@/shared/i18n';
import { preview } from '@/shared/lib/bridge';
import type { Viewport } from '@/shared/lib/types';
import { cn, errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { copyScreenshot } from '../lib/screenshot';
import { selectErrorCount } from '../store/previewSlice';
import { StartServerButton } from './StartServer';

// Tooltips open above the toolbar: below it the native view would hide them.
const TIP_SIDE = 'top';

function ToolButton({
  label,
  tip,
  active,
  danger,
  onClick,
  children,
  testId,
}: {
  label: string;
  tip: string;
  active?: boolean;
  danger?: boolean;
  onClick: () => void;
  children: ReactElement | ReactElement[];
  testId?: string;
}) {
  return (
    <WithTooltip label={tip} side={TIP_SIDE}>
      <button
        type="button"
        aria-label={label}
        aria-pressed={active}
        data-testid={testId}
        onClick={onClick}
        className={cn(
          'relative flex size-6 shrink-0 items-center justify-center rounded-md text-[var(--text-secondary)] transition-colors hover:bg-white/[0.06] hover:text-[var(--text-primary)] [&_svg]:size-3.5',
          active && 'bg-white/[0.08] text-[var(--talvu-accent)] hover:text-[var(--talvu-accent)]',
          danger && 'hover:text-[oklch(70.4%_0.191_22.216)]',
        )}
      >
        {children}
      </button>
    </WithTooltip>
  );
}

const DEVICES: Array<{ id: Viewport; icon: typeof Monitor }> = [
  { id: 'desktop', icon: Monitor },
  { id: 'tablet', icon: Tablet },
  { id: 'mobile', icon: Smartphone },
];

export function errorBadge(count: number): string | null {
  if (count <= 0) return null;
  return count > 9 ? '9+' : String(count);
}

export function PreviewToolbar() {
  const previewUrl = useAppStore((s) => s.previewUrl);
  const viewport = useAppStore((s) => s.viewport);
  const colorScheme = useAppStore((s) => s.colorScheme);
  const serverStatus = useAppStore((s) => s.serverStatus);
  const inspectMode = useAppStore((s) => s.inspectMode);
  const devtoolsOpen = useAppStore((s) => s.devtoolsOpen);
  const errorCount = useAppStore(selectErrorCount);
  const has = !!previewUrl;
  const badge = errorBadge(errorCount);

  const reload = () => preview.reload().catch((e) => console.error(errorText(e)));
  const screenshot = async () => {
    if (await copyScreenshot(useAppStore.getState().takeScreenshot())) toast.success(t('screenshotSaved'));
    else toast.error(t('screenshotFailed'));
  };
  const toggleInspect = () => {
    const s = useAppStore.getState();
    const on = !s.inspectMode;
    s.setInspectMode(on);
    if (on) {
      s.setDevtoolsTab('inspect');
      if (!s.devtoolsOpen) s.setDevtoolsOpen(true);
    }
  };

  return (
    <div
      className="flex h-9 shrink-0 items-center gap-1.5 border-b border-white/[0.06] px-2"
      data-testid="preview-toolbar"
    >
      <ToolButton label="refresh preview" tip={t('refresh')} onClick={() => void reload()}>
        <RotateCw />
      </ToolButton>
      <input
        readOnly
        value={previewUrl ?? ''}
        placeholder={t('waitingForServer')}
        aria-label="preview address"
        data-testid="preview-address"
        className="h-7 min-w-0 flex-1 rounded-md border border-white/[0.06] bg-white/[0.03] px-2 font-mono text-[11px] text-[var(--text-secondary)] outline-none placeholder:text-[var(--text-tertiary)]"
      />
      {DEVICES.map(({ id, icon: Icon }) => (
        <ToolButton
          key={id}
          label={t(id)}
          tip={t(id)}
          active={viewport === id}
          testId={`viewport-${id}`}
          onClick={() => useAppStore.getState().setViewport(id)}
        >
          <Icon />
        </ToolButton>
      ))}
      {has && (
        <ToolButton
          label={colorScheme === 'dark' ? t('lightMode') : t('darkMode')}
          tip={colorScheme === 'dark' ? t('lightMode') : t('darkMode')}
          testId="color-scheme"
          onClick={() => useAppStore.getState().setColorScheme(colorScheme === 'dark' ? 'light' : 'dark')}
        >
          {colorScheme === 'dark' ? <Sun /> : <Moon />}
        </ToolButton>
      )}
      {has && (
        <ToolButton label={t('screenshot')} tip={t('screenshot')} testId="screenshot" onClick={() => void screenshot()}>
          <Camera />
        </ToolButton>
      )}
      {serverStatus === 'starting' && (
        <span
          className="flex items-center gap-1 text-[10px] text-[oklch(82.8%_0.189_84.429)]"
          data-testid="server-starting"
        >
          <Loader size="sm" className="text-[oklch(82.8%_0.189_84.429)]" />
          starting
        </span>
      )}
      {serverStatus === 'running' && (
        <ToolButton
          label="stop server"
          tip={t('stop')}
          danger
          testId="stop-server"
          onClick={() => void useAppStore.getState().stopServer()}
        >
          <Square />
        </ToolButton>
      )}
      {(serverStatus === 'idle' || serverStatus === 'stopped') && <StartServerButton variant="toolbar" />}
      {has && (
        <ToolButton
          label={t('inspectElement')}
          tip={t('inspectElement')}
          active={inspectMode}
          testId="inspect-toggle"
          onClick={toggleInspect}
        >
          <Crosshair />
        </ToolButton>
      )}
      {has && (
        <ToolButton
          label={t('toggleDevtools')}
          tip={t('toggleDevtools')}
          active={devtoolsOpen}
          testId="devtools-toggle"
          onClick={() => useAppStore.getState().toggleDevtools()}
        >
          <SquareTerminal />
          {badge ? (
            <span
              data-testid="devtools-error-badge"
              className="absolute -top-1 -right-1 flex h-3.5 min-w-3.5 items-center justify-center rounded-full bg-[oklch(63.7%_0.237_25.331)] px-0.5 text-[8px] leading-none font-bold text-white"
            >
              {badge}
            </span>
          ) : (
            <></>
          )}
        </ToolButton>
      )}
      {has ? (
        <>
          <span className="flex items-center gap-0.5 text-[10px] text-[var(--talvu-accent)]">
            <Zap className="size-3" />
            native
          </span>
          <span className="size-1.5 shrink-0 rounded-full bg-[oklch(76.5%_0.177_163.223)]" />
          <ToolButton
            label="close preview"
            tip={t('close')}
            danger
            testId="close-preview"
            onClick={() => useAppStore.getState().destroyWebview()}
          >
            <X />
          </ToolButton>
        </>
      ) : (
        <span className="size-1.5 shrink-0 rounded-full bg-[var(--text-tertiary)]" />
      )}
    </div>
  );
}
