// Page-wide native event subscriptions, made when the root mounts.
import { toast } from 'sonner';

import { listen, type Unlisten } from '@/shared/lib/bridge';
import { t } from '@/shared/i18n';
import {
  CONSOLE_LEVELS,
  type ConsoleEvent,
  type ConsoleLevel,
  type NetworkEntry,
  type NetworkEvent,
  type PortDetectedEvent,
  type ServerExitEvent,
} from '@/shared/lib/types';
import { useAppStore } from '@/store';

import { loadFileTree } from './projectOps';

export interface AppEventHandlers {
  openSettings: () => void;
  checkForUpdates: () => void;
}

function autoOpenPreview() {
  const s = useAppStore.getState();
  if (s.settings.autoOpenPreview !== false && !s.previewOpen) s.setPreviewOpen(true);
}

/** Subscribes to every page-wide event; resolves to one function that drops them all. */
export async function subscribeAppEvents(handlers: AppEventHandlers): Promise<Unlisten> {
  let consoleCounter = 0;
  let networkCounter = 0;
  const subs = await Promise.all([
    listen('fs-changed', () => {
      const path = useAppStore.getState().projectPath;
      if (path) void loadFileTree(path);
    }),
    listen<PortDetectedEvent>('port-detected', ({ payload }) => {
      useAppStore.getState().setPreviewUrl(payload.url);
      autoOpenPreview();
      toast.success(t('devServerDetected'), { description: `localhost:${payload.port}` });
    }),
    listen<PortDetectedEvent>('preview://server-ready', ({ payload }) => {
      useAppStore.getState().setServerReady(payload.id, payload.port);
      autoOpenPreview();
      toast.success(t('devServerDetected'), { description: payload.url });
    }),
    listen<ServerExitEvent>('preview://server-exit', ({ payload }) => {
      useAppStore.getState().setServerStopped(payload.id);
    }),
    listen<ConsoleEvent>('preview://console', ({ payload }) => {
      const level: ConsoleLevel = (CONSOLE_LEVELS as readonly string[]).includes(payload.level)
        ? (payload.level as ConsoleLevel)
        : 'log';
      useAppStore.getState().pushConsoleEntry({
        id: `console-${Date.now()}-${consoleCounter++}`,
        level,
        args: payload.args,
        timestamp: payload.timestamp,
        stack: payload.stack,
      });
    }),
    listen<NetworkEvent>('preview://network', ({ payload }) => {
      useAppStore.getState().pushNetworkEntry({
        id: `net-${Date.now()}-${networkCounter++}`,
        type: payload.reqType as NetworkEntry['type'],
        method: payload.method,
        url: payload.url,
        status: payload.status,
        statusText: payload.statusText,
        startTime: payload.startTime,
        duration: payload.duration,
        responseSize: payload.responseSize,
        error: payload.error,
      });
    }),
    listen('menu://settings', () => handlers.openSettings()),
    listen('menu://check-updates', () => handlers.checkForUpdates()),
  ]);
  return () => subs.forEach((stop) => stop());
}
