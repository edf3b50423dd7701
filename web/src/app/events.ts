// Page-wide native event subscriptions, made when the root mounts: every
// feature's own, and the menu events the root itself handles.
import { listen, type Unlisten } from '@/shared/lib/bridge';
import { subscribeAll } from '@/shared/lib/feature';

import { subscribeFeatures } from './features';

export interface AppEventHandlers {
  openSettings: () => void;
  checkForUpdates: () => void;
}

/** Subscribes to every page-wide event; resolves to one function that drops them all. */
export async function subscribeAppEvents(handlers: AppEventHandlers): Promise<Unlisten> {
  return subscribeAll([
    subscribeFeatures(),
    listen('menu://settings', () => handlers.openSettings()),
    listen('menu://check-updates', () => handlers.checkForUpdates()),
  ]);
}
