import {
  AlertDialog,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '@/shared/ui/alert-dialog';
import { Button } from '@/shared/ui/button';
import { t } from '@/shared/i18n';

import { fileNameOf } from '../store/editorSlice';

export function UnsavedDialog({
  path,
  onCancel,
  onDiscard,
  onSave,
}: {
  path: string | null;
  onCancel: () => void;
  onDiscard: () => void;
  onSave: () => void;
}) {
  return (
    <AlertDialog open={path !== null} onOpenChange={(open) => !open && onCancel()}>
      <AlertDialogContent className="sm:max-w-sm" data-testid="unsaved-dialog">
        <AlertDialogHeader>
          <AlertDialogTitle>{t('unsavedChanges')}</AlertDialogTitle>
          <AlertDialogDescription>{path ? fileNameOf(path) : ''}</AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <Button variant="ghost" size="sm" data-testid="unsaved-cancel" onClick={onCancel}>
            {t('cancelClose')}
          </Button>
          <Button variant="outline" size="sm" data-testid="unsaved-discard" onClick={onDiscard}>
            {t('discardAndClose')}
          </Button>
          <Button size="sm" data-testid="unsaved-save" onClick={onSave}>
            {t('saveAndClose')}
          </Button>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
