import { trackEvent } from '@/shared/lib/analytics';
import type {
  ColorScheme,
  ConsoleEntry,
  DevToolsTab,
  InspectResult,
  NetworkEntry,
  PreviewBounds,
  ServerInfo,
  Viewport,
} from '@/shared/lib/types';
import { persistSetting } from '@/store/persist';
import type { SliceCreator } from '@/store/types';

export const MAX_DEVTOOLS_ENTRIES = 500;

export interface PreviewSlice {
  previewUrl: string | null;
  previewOpen: boolean;
  viewport: Viewport;
  colorScheme: ColorScheme;
  previewBounds: PreviewBounds | null;
  webviewReady: boolean;
  panelDragging: boolean;
  servers: ServerInfo[];
  consoleEntries: ConsoleEntry[];
  networkEntries: NetworkEntry[];
  devtoolsTab: DevToolsTab;
  devtoolsFilter: string;
  inspectMode: boolean;
  inspectResult: InspectResult | null;
  setPreviewUrl: (url: string | null) => void;
  setPreviewOpen: (open: boolean) => void;
  togglePreview: () => void;
  setPanelDragging: (dragging: boolean) => void;
  setServerReady: (id: string, port: number) => void;
  setServerStopped: (id: string) => void;
  pushConsoleEntry: (entry: ConsoleEntry) => void;
  pushNetworkEntry: (entry: NetworkEntry) => void;
}

export const createPreviewSlice: SliceCreator<PreviewSlice> = (set, get) => ({
  previewUrl: null,
  previewOpen: true,
  viewport: 'desktop',
  colorScheme: 'dark',
  previewBounds: null,
  webviewReady: false,
  panelDragging: false,
  servers: [],
  consoleEntries: [],
  networkEntries: [],
  devtoolsTab: 'console',
  devtoolsFilter: 'all',
  inspectMode: false,
  inspectResult: null,
  setPreviewUrl: (url) => set({ previewUrl: url }),
  setPreviewOpen: (open) => {
    persistSetting('previewOpen', String(open));
    set({ previewOpen: open });
  },
  togglePreview: () => {
    const open = !get().previewOpen;
    persistSetting('previewOpen', String(open));
    if (open) trackEvent('feature_used', { feature: 'preview' });
    set({ previewOpen: open });
  },
  setPanelDragging: (dragging) => set({ panelDragging: dragging }),
  setServerReady: (id, port) =>
    set((s) => {
      const known = s.servers.some((x) => x.id === id);
      const servers = known
        ? s.servers.map((x) => (x.id === id ? { ...x, port, status: 'running' as const } : x))
        : [...s.servers, { id, name: id, port, status: 'running' as const, started_at: Math.floor(Date.now() / 1000) }];
      return { servers };
    }),
  setServerStopped: (id) =>
    set((s) => ({ servers: s.servers.map((x) => (x.id === id ? { ...x, status: 'stopped' as const } : x)) })),
  pushConsoleEntry: (entry) =>
    set((s) => ({ consoleEntries: [...s.consoleEntries, entry].slice(-MAX_DEVTOOLS_ENTRIES) })),
  pushNetworkEntry: (entry) =>
    set((s) => ({ networkEntries: [...s.networkEntries, entry].slice(-MAX_DEVTOOLS_ENTRIES) })),
});
