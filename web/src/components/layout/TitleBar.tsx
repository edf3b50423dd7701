import { Bug, GraduationCap } from 'lucide-react';

import { titleBarItems } from '@/app/features';
import { Button } from '@/shared/ui/button';
import { WithTooltip } from '@/shared/ui/tooltip';
import { ModeSwitcher } from '@/features/academy/components/ModeSwitcher';
import { ProjectSwitcher } from '@/features/project/components/ProjectSwitcher';
import { TalvuLogo } from '@/shared/components/icons';
import { t } from '@/shared/i18n';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

// The bar and its outer blocks are window-drag regions (the shell's page script
// moves the window on a press there); the controls opt out.
export function TitleBar({ onOpenBugReport }: { onOpenBugReport: () => void }) {
  const appMode = useAppStore((s) => s.appMode);
  const projectPath = useAppStore((s) => s.projectPath);
  const previewOpen = useAppStore((s) => s.previewOpen);
  const togglePreview = useAppStore((s) => s.togglePreview);
  const mentorOpen = useAppStore((s) => s.mentorOpen);
  const toggleMentor = useAppStore((s) => s.toggleMentor);

  return (
    <header
      data-window-drag-region
      data-testid="title-bar"
      className="flex h-[52px] w-full shrink-0 items-center border-b border-white/[0.06] px-4 select-none"
    >
      <div className="flex w-[200px] shrink-0 items-center pl-[80px]" data-window-drag-region>
        <TalvuLogo height={24} className="text-[var(--text-tertiary)]" />
      </div>
      <div className="flex flex-1 items-center justify-center gap-3" data-window-drag-region>
        {appMode === 'developer' && (
          <div data-window-drag-region="false">
            <ProjectSwitcher />
          </div>
        )}
        <div data-window-drag-region="false">
          <ModeSwitcher />
        </div>
      </div>
      {/* Presses on the controls must reach them, not move the window. */}
      <div className="flex items-center justify-end gap-2.5" data-window-drag-region="false">
        {titleBarItems('right').map(({ id, Item }) => (
          <Item key={id} />
        ))}
        {projectPath && (
          <WithTooltip label={previewOpen ? t('hidePreviewShort') : t('showPreviewShort')}>
            <Button
              variant="outline"
              size="sm"
              className={cn('h-7', previewOpen && 'border-tv-accent/40 text-tv-accent')}
              aria-label={previewOpen ? 'hide preview' : 'show preview'}
              onClick={togglePreview}
            >
              {t('preview')}
            </Button>
          </WithTooltip>
        )}
        <WithTooltip label={t('mentorTitle')}>
          <Button
            variant="outline"
            size="sm"
            className={cn('h-7', mentorOpen && 'border-tv-accent/40 text-tv-accent')}
            aria-label={mentorOpen ? 'hide mentor' : 'show mentor'}
            onClick={toggleMentor}
          >
            <GraduationCap />
            {t('mentor')}
          </Button>
        </WithTooltip>
        <WithTooltip label={t('reportBug')}>
          <Button variant="ghost" size="icon" className="size-7" aria-label={t('reportBug')} onClick={onOpenBugReport}>
            <Bug />
          </Button>
        </WithTooltip>
      </div>
    </header>
  );
}
