import { ChevronDown, Folder } from 'lucide-react';
import { useState } from 'react';

import { Popover, PopoverContent, PopoverTrigger } from '@/shared/ui/popover';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';

import { closeProject, handleOpenFolder, openProject } from '../lib/projectOps';

const row = 'flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-xs hover:bg-white/[0.06]';

/** The open project's name in the title bar, with recent projects, open and close. */
export function ProjectSwitcher() {
  const [open, setOpen] = useState(false);
  const projectName = useAppStore((s) => s.projectName);
  const projectPath = useAppStore((s) => s.projectPath);
  const recent = useAppStore((s) => s.recentProjects);
  const run = (fn: () => void) => {
    setOpen(false);
    fn();
  };
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <button
          type="button"
          data-testid="project-switcher"
          className="flex max-w-[220px] items-center gap-1 rounded px-2 py-1 text-xs text-[var(--text-secondary)] hover:bg-white/[0.04]"
        >
          <span className="truncate">{projectPath ? projectName : t('selectProject')}</span>
          <ChevronDown className="size-3 shrink-0" />
        </button>
      </PopoverTrigger>
      <PopoverContent align="center" sideOffset={8} className="w-[280px] p-1">
        {recent.length > 0 && (
          <>
            <div className="px-2 pt-1 pb-1 text-[10px] tracking-wide text-[var(--text-tertiary)] uppercase">
              {t('recent')}
            </div>
            {recent.map((p) => (
              <button key={p.path} type="button" className={row} onClick={() => run(() => void openProject(p.path))}>
                <Folder className="size-3.5 shrink-0" />
                <span className="min-w-0 flex-1 truncate">{p.name}</span>
                {p.path === projectPath && <span className="size-1.5 rounded-full bg-[var(--talvu-accent)]" />}
              </button>
            ))}
            <div className="my-1 h-px bg-white/[0.06]" />
          </>
        )}
        <button type="button" className={row} onClick={() => run(() => void handleOpenFolder())}>
          {t('openProject')}...
        </button>
        {projectPath && (
          <button type="button" data-testid="close-project" className={row} onClick={() => run(closeProject)}>
            {t('closeProject')}
          </button>
        )}
      </PopoverContent>
    </Popover>
  );
}
