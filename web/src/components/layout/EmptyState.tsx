import { FolderOpen } from 'lucide-react';

import { Button } from '@/components/ui/button';
import { ProfileButton } from '@/features/academy/components/ProfileButton';
import { TalvuIcon } from '@/shared/components/icons';
import { t } from '@/shared/i18n';

/** The work area without a project: a way to open one. */
export function EmptyState({ onOpenFolder }: { onOpenFolder: () => void }) {
  return (
    <div className="relative flex flex-1 flex-col items-center justify-center gap-6" data-testid="empty-state">
      <div className="anim-1 animate-float">
        <TalvuIcon size={56} />
      </div>
      <Button variant="outline" className="anim-2" onClick={onOpenFolder}>
        <FolderOpen />
        {t('openProject')}
      </Button>
      <div className="absolute bottom-3 left-3 w-[200px]">
        <ProfileButton />
      </div>
    </div>
  );
}
