import { trackEvent } from '@/shared/lib/analytics';
import { preview } from '@/shared/lib/bridge';
import type {
  ColorScheme,
  ConsoleEntry,
  ConsoleLevel,
  DevToolsTab,
  InspectResult,
  NetworkEntry,
  PreviewBounds,
  ServerConfig,
  ServerInfo,
  Viewport,
} from '@/shared/lib/types';
import { errorText } from '@/shared/lib/utils';
import { persistSetting } from '@/store/persist';
import type { SliceCreator } from '@/store/types';

import { emulationScript } from '../lib/colorScheme';

export const MAX_DEVTOOLS_ENTRIES = 500;

/** Where a parked view goes: out of sight, and too small to take the pointer. */
export const PARKED_BOUNDS: PreviewBounds = { x: -9999, y: -9999, width: 0, height: 0 };

export type PreviewServerStatus = 'idle' | 'starting' | 'running' | 'stopped';
export type ConsoleFilter = 'all' | ConsoleLevel;

export interface PreviewSlice {
  previewUrl: string | null;
  previewOpen: boolean;
  viewport: Viewport;
  colorScheme: ColorScheme;
  webviewReady: boolean;
  webviewBounds: PreviewBounds | null;
  panelDragging: boolean;
  serverId: string | null;
  serverStatus: PreviewServerStatus;
  servers: ServerInfo[];
  consoleLogs: ConsoleEntry[];
  networkEntries: NetworkEntry[];
  devtoolsOpen: boolean;
  devtoolsTab: DevToolsTab;
  consoleFilter: ConsoleFilter;
  inspectMode: boolean;
  inspectResult: InspectResult | null;

  setPreviewUrl: (url: string | null) => void;
  setPreviewOpen: (open: boolean) => void;
  togglePreview: () => void;
  setViewport: (viewport: Viewport) => void;
  setColorScheme: (scheme: ColorScheme) => void;
  takeScreenshot: () => Promise<string | null>;
  setWebviewReady: (ready: boolean) => void;
  updateWebviewBounds: (bounds: PreviewBounds) => void;
  setPanelDragging: (dragging: boolean) => void;
  destroyWebview: () => void;
  startServer: (config: ServerConfig) => Promise<void>;
  stopServer: (id?: string) => Promise<void>;
  refreshServers: () => Promise<void>;
  setServerReady: (id: string, port: number) => void;
  setServerStopped: (id: string) => void;
  setDevtoolsOpen: (open: boolean) => void;
  toggleDevtools: () => void;
  setDevtoolsTab: (tab: DevToolsTab) => void;
  setInspectMode: (on: boolean) => void;
  setInspectResult: (result: InspectResult | null) => void;
  clearInspectResult: () => void;
  pushConsoleEntry: (entry: ConsoleEntry) => void;
  /** Many entries in arrival order, as one change of the store. */
  pushConsoleEntries: (entries: ConsoleEntry[]) => void;
  clearConsole: () => void;
  pushNetworkEntry: (entry: NetworkEntry) => void;
  clearNetwork: () => void;
  setConsoleFilter: (filter: ConsoleFilter) => void;
}

/** The number of kept console entries of level "error" (toolbar badge, tab count). */
export const selectErrorCount = (s: Pick<PreviewSlice, 'consoleLogs'>): number =>
  s.consoleLogs.reduce((n, e) => (e.level === 'error' ? n + 1 : n), 0);

const appendBounded = <T>(list: T[], ...items: T[]): T[] => {
  const keep = Math.max(0, MAX_DEVTOOLS_ENTRIES - items.length);
  const head = list.length > keep ? list.slice(list.length - keep) : list;
  return [...head, ...items.slice(-MAX_DEVTOOLS_ENTRIES)];
};

export const createPreviewSlice: SliceCreator<PreviewSlice> = (set, get) => ({
  previewUrl: null,
  previewOpen: true,
  viewport: 'desktop',
  colorScheme: 'dark',
  webviewReady: false,
  webviewBounds: null,
  panelDragging: false,
  serverId: null,
  serverStatus: 'idle',
  servers: [],
  consoleLogs: [],
  networkEntries: [],
  devtoolsOpen: false,
  devtoolsTab: 'console',
  consoleFilter: 'all',
  inspectMode: false,
  inspectResult: null,

  setPreviewUrl: (url) => set({ previewUrl: url }),
  setPreviewOpen: (open) => {
    persistSetting('previewOpen', String(open), 'setting');
    set({ previewOpen: open });
  },
  togglePreview: () => {
    const open = !get().previewOpen;
    persistSetting('previewOpen', String(open), 'setting');
    if (open) trackEvent('feature_used', { feature: 'preview' });
    set({ previewOpen: open });
  },
  setViewport: (viewport) => set({ viewport }),
  setColorScheme: (scheme) => {
    set({ colorScheme: scheme });
    preview
      .setColorScheme(scheme)
      .then(() => preview.executeJs(emulationScript(scheme)))
      .catch((e) => console.error('[Preview] color scheme:', errorText(e)));
  },
  takeScreenshot: async () => {
    try {
      return await preview.screenshot();
    } catch (e) {
      console.error('[Preview] screenshot:', errorText(e));
      return null;
    }
  },
  setWebviewReady: (ready) => set({ webviewReady: ready }),
  updateWebviewBounds: (bounds) => {
    set({ webviewBounds: bounds });
    if (get().panelDragging) return;
    preview.resize(bounds).catch((e) => console.error('[Preview] resize:', errorText(e)));
  },
  setPanelDragging: (dragging) => {
    set({ panelDragging: dragging });
    if (dragging) {
      preview.resize(PARKED_BOUNDS).catch(() => {});
      return;
    }
    requestAnimationFrame(() => {
      const bounds = get().webviewBounds;
      // A drag that started again within the frame keeps the view parked.
      if (bounds && !get().panelDragging) preview.resize(bounds).catch(() => {});
    });
  },
  destroyWebview: () => {
    preview.destroy().catch((e) => console.error('[Preview] destroy:', errorText(e)));
    set({ webviewReady: false, webviewBounds: null, previewUrl: null, colorScheme: 'dark' });
  },
  startServer: async (config) => {
    set({ serverStatus: 'starting' });
    let id: string;
    try {
      id = await preview.startServer(config);
    } catch (e) {
      console.error('[Preview] start server:', errorText(e));
      set({ serverStatus: 'idle' });
      return;
    }
    set({ serverId: id, serverStatus: 'starting' });
    await get().refreshServers();
    // The server may have announced its port before its id reached us; the
    // listing holds what the ready event said.
    const known = get().servers.find((s) => s.id === id);
    if (known?.status === 'running' && known.port !== null && get().serverStatus === 'starting') {
      get().setServerReady(id, known.port);
    } else if (known?.status === 'stopped') {
      get().setServerStopped(id);
    }
  },
  stopServer: async (id) => {
    const target = id ?? get().serverId;
    if (!target) return;
    try {
      await preview.stopServer(target);
      if (target === get().serverId) set({ serverStatus: 'stopped' });
      await get().refreshServers();
    } catch (e) {
      console.error('[Preview] stop server:', errorText(e));
    }
  },
  refreshServers: async () => {
    try {
      set({ servers: await preview.listServers() });
    } catch (e) {
      console.error('[Preview] list servers:', errorText(e));
    }
  },
  setServerReady: (id, port) => {
    if (id !== get().serverId) return;
    set({ serverStatus: 'running', previewUrl: `http://localhost:${port}` });
  },
  setServerStopped: (id) => {
    if (id !== get().serverId) return;
    set({ serverStatus: 'stopped' });
  },
  setDevtoolsOpen: (open) => set({ devtoolsOpen: open }),
  toggleDevtools: () => set((s) => ({ devtoolsOpen: !s.devtoolsOpen })),
  setDevtoolsTab: (tab) => set({ devtoolsTab: tab }),
  setInspectMode: (on) => set({ inspectMode: on }),
  setInspectResult: (result) => set({ inspectResult: result }),
  clearInspectResult: () => set({ inspectResult: null }),
  pushConsoleEntry: (entry) => set((s) => ({ consoleLogs: appendBounded(s.consoleLogs, entry) })),
  pushConsoleEntries: (entries) => {
    if (entries.length) set((s) => ({ consoleLogs: appendBounded(s.consoleLogs, ...entries) }));
  },
  clearConsole: () => set({ consoleLogs: [] }),
  pushNetworkEntry: (entry) => set((s) => ({ networkEntries: appendBounded(s.networkEntries, entry) })),
  clearNetwork: () => set({ networkEntries: [] }),
  setConsoleFilter: (filter) => set({ consoleFilter: filter }),
});
