import { toast } from 'sonner';

import { t } from '@/shared/i18n';
import { listen } from '@/shared/lib/bridge';
import { subscribeAll, type Feature } from '@/shared/lib/feature';
import { CONSOLE_LEVELS, type ConsoleEntry, type ConsoleLevel, type NetworkEntry } from '@/shared/lib/types';
import { useAppStore } from '@/store';

import { ActivePanel } from './components/ActivePanel';

function autoOpenPreview() {
  const s = useAppStore.getState();
  if (s.settings.autoOpenPreview !== false && !s.previewOpen) s.setPreviewOpen(true);
}

function subscribePreviewEvents() {
  let consoleCounter = 0;
  let networkCounter = 0;
  // A page that logs in a loop sends its lines in bursts; the lines of one burst
  // reach the store as one change, after the burst, in the same task.
  let pending: ConsoleEntry[] = [];
  const flush = () => {
    const entries = pending;
    pending = [];
    useAppStore.getState().pushConsoleEntries(entries);
  };
  return subscribeAll([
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
      if (pending.length === 0) queueMicrotask(flush);
      pending.push({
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
}

export const previewFeature: Feature = {
  id: 'preview',
  subscribe: subscribePreviewEvents,
  onProjectOpen: () => useAppStore.getState().setPreviewUrl(null),
  onProjectClose: () => useAppStore.getState().setPreviewUrl(null),
  panes: { preview: ActivePanel },
};
