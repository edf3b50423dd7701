import { useEffect, useRef } from 'react';
import { toast } from 'sonner';

import { t } from '@/shared/i18n';
import { OPEN_UPDATE_DIALOG_EVENT } from '@/shared/lib/constants';
import { useAppStore } from '@/store';

import { CHECK_INTERVAL_MS, checkForUpdate, installUpdate } from './updateChecker';

/** Checks at start and every four hours, and announces a found update once per run. */
export function useUpdateChecker() {
  const update = useAppStore((s) => s.updateAvailable);
  const toastDismissed = useAppStore((s) => s.toastDismissed);
  const announced = useRef(false);

  useEffect(() => {
    void checkForUpdate();
    const timer = setInterval(() => void checkForUpdate(), CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    if (!update || toastDismissed || announced.current) return;
    announced.current = true;
    toast(t('updateAvailable'), {
      description: `v${update.version} ${t('updateReady')}`,
      duration: 8000,
      action: { label: t('viewDetails'), onClick: () => window.dispatchEvent(new Event(OPEN_UPDATE_DIALOG_EVENT)) },
      onDismiss: () => useAppStore.getState().setToastDismissed(true),
    });
  }, [update, toastDismissed]);

  return { checkForUpdate, installUpdate };
}
