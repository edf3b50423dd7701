import { Play } from 'lucide-react';
import { useState } from 'react';

import { Popover, PopoverContent, PopoverTrigger } from '@/shared/ui/popover';
import { t } from '@/shared/i18n';
import { db } from '@/shared/lib/bridge';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { devCommandSettingKey, guessDevCommand, serverConfigFor } from '../lib/devServer';

/**
 * Starts the project's dev server from the panel. The command line is the one the
 * user last started for this project, else a guess from its files; the user sees
 * and may change it before it runs.
 */
export function StartServerButton({ variant }: { variant: 'toolbar' | 'empty' }) {
  const projectPath = useAppStore((s) => s.projectPath);
  const projectName = useAppStore((s) => s.projectName);
  const [open, setOpen] = useState(false);
  const [line, setLine] = useState('');
  const [invalid, setInvalid] = useState(false);

  if (!projectPath) return null;

  const openWith = async (next: boolean) => {
    setOpen(next);
    if (!next) return;
    setInvalid(false);
    const saved = await db.settings.get(devCommandSettingKey(projectPath)).catch(() => null);
    setLine(saved && saved !== '__removed__' ? saved : await guessDevCommand(projectPath));
  };

  const start = () => {
    const config = serverConfigFor(line, projectPath, projectName ?? projectPath);
    if (!config) {
      setInvalid(true);
      return;
    }
    setOpen(false);
    db.settings.set(devCommandSettingKey(projectPath), line.trim()).catch(() => {});
    void useAppStore.getState().startServer(config);
  };

  return (
    <Popover open={open} onOpenChange={(next) => void openWith(next)}>
      <PopoverTrigger asChild>
        {variant === 'toolbar' ? (
          <button
            type="button"
            aria-label="start server"
            title={t('startDevServer')}
            data-testid="start-server-toolbar"
            className="flex size-6 shrink-0 items-center justify-center rounded-md text-[var(--text-secondary)] hover:bg-white/[0.06] hover:text-[oklch(76.5%_0.177_163.223)] [&_svg]:size-3.5"
          >
            <Play />
          </button>
        ) : (
          <button
            type="button"
            data-testid="start-server"
            className="mt-1 flex items-center gap-1.5 rounded-md border border-white/[0.08] px-3 py-1.5 text-xs text-[var(--text-primary)] hover:bg-white/[0.06]"
          >
            <Play className="size-3.5" />
            {t('startDevServer')}
          </button>
        )}
      </PopoverTrigger>
      <PopoverContent align="end" className="w-80 p-3">
        <form
          className="flex flex-col gap-2"
          onSubmit={(e) => {
            e.preventDefault();
            start();
          }}
        >
          <label className="text-[11px] text-[var(--text-secondary)]" htmlFor="dev-server-command">
            {t('devServerCommand')}
          </label>
          <input
            id="dev-server-command"
            data-testid="dev-server-command"
            autoFocus
            value={line}
            onChange={(e) => {
              setLine(e.target.value);
              setInvalid(false);
            }}
            className={cn(
              'h-7 rounded-md border border-white/[0.08] bg-white/[0.03] px-2 font-mono text-[11px] outline-none',
              invalid && 'border-[oklch(70.4%_0.191_22.216)]',
            )}
          />
          {invalid && (
            <span className="text-[10px] text-[oklch(70.4%_0.191_22.216)]">{t('devServerCommandInvalid')}</span>
          )}
          <button
            type="submit"
            data-testid="dev-server-run"
            className="self-end rounded-md bg-[var(--talvu-accent)] px-3 py-1 text-xs font-medium text-black hover:opacity-90"
          >
            {t('startDevServer')}
          </button>
        </form>
      </PopoverContent>
    </Popover>
  );
}
