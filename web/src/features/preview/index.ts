import { toast } from 'sonner';

import { t } from '@/shared/i18n';
import { listen } from '@/shared/lib/bridge';
import { subscribeAll, type Feature } from '@/shared/lib/feature';
import { CONSOLE_LEVELS, type ConsoleEntry, type ConsoleLevel, type NetworkEntry } from '@/shared/lib/types';
import { useAppStore } from '@/store';

import { ActivePanel } from './components/ActivePanel';
import { frameQueue } from './lib/frameQueue';
import { MAX_DEVTOOLS_ENTRIES } from './store/previewSlice';

function autoOpenPreview() {
  const s = useAppStore.getState();
  if (s.settings.autoOpenPreview !== false && !s.previewOpen) s.setPreviewOpen(true);
}

function subscribePreviewEvents() {
  let consoleCounter = 0;
  let networkCounter = 0;
  // A page that logs in a loop sends its lines in bursts of thousands; they reach
  // the store once a frame.
  const consoleQueue = frameQueue<ConsoleEntry>(
    (entries) => useAppStore.getState().pushConsoleEntries(entries),
    MAX_DEVTOOLS_ENTRIES,
  );
  const subscribed = subscribeAll([
    listen('port-detected', ({ payload }) => {
      useAppStore.getState().setPreviewUrl(payload.url);
      autoOpenPreview();
      toast.success(t('devServerDetected'), { description: `localhost:${payload.port}` });
    }),
    listen('preview://server-ready', ({ payload }) => {
      useAppStore.getState().setServerReady(payload.id, payload.port);
      autoOpenPreview();
      toast.success(t('devServerDetected'), { description: payload.url });
    }),
    listen('preview://server-exit', ({ payload }) => {
      useAppStore.getState().setServerStopped(payload.id);
    }),
    listen('preview://console', ({ payload }) => {
      const level: ConsoleLevel = (CONSOLE_LEVELS as readonly string[]).includes(payload.level)
        ? (payload.level as ConsoleLevel)
        : 'log';
      consoleQueue.push({
        id: `console-${Date.now()}-${consoleCounter++}`,
        level,
        args: payload.args,
        timestamp: payload.timestamp,
        stack: payload.stack,
      });
    }),
    listen('preview://network', ({ payload }) => {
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
  ]);
  return subscribed.then((stop) => () => {
    stop();
    consoleQueue.flush();
  });
}

export const previewFeature: Feature = {
  id: 'preview',
  subscribe: subscribePreviewEvents,
  onProjectOpen: () => useAppStore.getState().setPreviewUrl(null),
  onProjectClose: () => useAppStore.getState().setPreviewUrl(null),
  panes: { preview: ActivePanel },
};
