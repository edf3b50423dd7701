// Keeping the application up to date through the shell's updater: a check at
// start and every four hours, and on request a download with progress, the
// install and a restart.
import { relaunch, updater } from '@/shared/lib/addons';
import { inShell, listen } from '@/shared/lib/bridge';
import type { UpdateInfo } from '@/shared/lib/types';
import { errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

export const CHECK_INTERVAL_MS = 14_400_000;

interface Offer {
  version: string;
  currentVersion: string;
  body?: string | null;
  date?: string | null;
}

async function askUpdater(): Promise<UpdateInfo | null> {
  const offer = (await updater.check()) as Offer | null;
  if (!offer || offer.version === offer.currentVersion) return null;
  return { version: offer.version, currentVersion: offer.currentVersion, body: offer.body ?? null, date: offer.date ?? null };
}

/** One check: a newer version becomes the known update; anything else changes nothing. */
export async function checkForUpdate(): Promise<void> {
  if (!inShell()) return;
  try {
    const found = await askUpdater();
    if (found) useAppStore.getState().setUpdateAvailable(found);
  } catch (e) {
    console.error('Update check failed:', errorText(e));
  }
}

let nextChannel = 1;

/**
 * Checks again, downloads with progress, installs and restarts. A failure ends
 * the download state and is shown in the dialog: an update that silently did
 * not happen would leave the user waiting for a restart that never comes.
 */
export async function installUpdate(): Promise<void> {
  if (!inShell()) return;
  const store = useAppStore.getState();
  let stop: (() => void) | null = null;
  try {
    if (!(await askUpdater())) return;
    store.setUpdateError(null);
    store.setDownloading(true);
    let total = 0;
    let received = 0;
    const channel = nextChannel++;
    stop = await listen('updater://progress', ({ payload }) => {
      if (payload.channel !== channel) return;
      if (payload.event === 'Started') total = payload.data.contentLength ?? 0;
      else if (payload.event === 'Progress') {
        received += payload.data.chunkLength ?? 0;
        if (total > 0) useAppStore.getState().setDownloadProgress(Math.round((received * 100) / total));
      }
    });
    await updater.download({ channel });
    await updater.install();
    await relaunch();
  } catch (e) {
    console.error('Update install failed:', errorText(e));
    useAppStore.getState().setUpdateError(errorText(e));
    useAppStore.getState().setDownloading(false);
  } finally {
    stop?.();
  }
}
