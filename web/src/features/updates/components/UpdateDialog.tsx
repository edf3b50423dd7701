import { Button } from '@/shared/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/shared/ui/dialog';
import { t } from '@/shared/i18n';
import { APP_VERSION } from '@/shared/lib/constants';
import { useAppStore } from '@/store';

import { installUpdate } from '../lib/updateChecker';

export function UpdateDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const update = useAppStore((s) => s.updateAvailable);
  const downloading = useAppStore((s) => s.downloading);
  const progress = useAppStore((s) => s.downloadProgress);
  const failure = useAppStore((s) => s.updateError);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-[420px]" data-testid="update-dialog">
        {!update ? (
          <>
            <DialogHeader>
              <DialogTitle>{t('noUpdatesAvailable')}</DialogTitle>
              <DialogDescription>Talvu v{APP_VERSION}</DialogDescription>
            </DialogHeader>
            <DialogFooter>
              <Button variant="outline" onClick={() => onOpenChange(false)}>
                {t('close')}
              </Button>
            </DialogFooter>
          </>
        ) : (
          <>
            <DialogHeader>
              <DialogTitle>{t('updateAvailable')}</DialogTitle>
              <DialogDescription>Talvu v{update.version}</DialogDescription>
            </DialogHeader>
            <div className="flex justify-between text-sm">
              <span className="text-tv-text-secondary">
                {t('currentVersion')}: v{update.currentVersion}
              </span>
              <span className="text-tv-accent">→ v{update.version}</span>
            </div>
            {update.body && (
              <div>
                <div className="mb-1 text-[10px] tracking-wider text-tv-text-tertiary uppercase">{t('whatsNew')}</div>
                <div className="max-h-[200px] overflow-y-auto rounded-md bg-white/[0.03] p-2 text-xs whitespace-pre-wrap" data-testid="update-notes">
                  {update.body}
                </div>
              </div>
            )}
            {downloading && (
              <div data-testid="update-progress">
                <div className="h-1 overflow-hidden rounded-full bg-white/[0.06]">
                  <div className="h-full bg-tv-accent" style={{ width: `${progress}%` }} />
                </div>
                <div className="mt-1 text-right text-xs text-tv-text-tertiary">{progress}%</div>
              </div>
            )}
            {failure && !downloading && (
              <div className="rounded-md bg-red-500/10 px-3 py-2 text-xs text-red-400" role="alert" data-testid="update-error">
                {t('updateFailed')}: {failure}
              </div>
            )}
            <DialogFooter>
              <Button variant="outline" disabled={downloading} onClick={() => onOpenChange(false)}>
                {t('remindLater')}
              </Button>
              <Button disabled={downloading} onClick={() => void installUpdate()} data-testid="update-now">
                {downloading ? `${t('downloading')}...` : t('updateNow')}
              </Button>
            </DialogFooter>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}
