import { trackEvent } from '@/shared/lib/analytics';
import type { TerminalTab } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export const MAX_CLOSED_TABS = 10;

/** Enough of a closed tab to open it again. */
export interface ClosedTab {
  label: string;
  command: string;
}

export interface TerminalSlice {
  tabs: TerminalTab[];
  /** Id of the shown tab; "" when there is none. */
  activeTab: string;
  exitedTabs: Set<string>;
  /** Tabs whose process ended while hidden and that have not been shown since. */
  notifiedTabs: Set<string>;
  /** Most recently closed first. */
  closedTabs: ClosedTab[];
  addTab: (tab: TerminalTab) => void;
  removeTab: (id: string) => void;
  setActiveTab: (id: string) => void;
  renameTab: (id: string, label: string) => void;
  reorderTabs: (from: number, to: number) => void;
  markExited: (id: string) => void;
  clearNotification: (id: string) => void;
  clearTabs: () => void;
  popClosedTab: () => ClosedTab | undefined;
}

function without(set: Set<string>, id: string): Set<string> {
  if (!set.has(id)) return set;
  const next = new Set(set);
  next.delete(id);
  return next;
}

export const createTerminalSlice: SliceCreator<TerminalSlice> = (set, get) => ({
  tabs: [],
  activeTab: '',
  exitedTabs: new Set(),
  notifiedTabs: new Set(),
  closedTabs: [],
  addTab: (tab) => {
    set((s) => ({ tabs: [...s.tabs, tab], activeTab: tab.id }));
    trackEvent('feature_used', { feature: 'terminal' });
  },
  removeTab: (id) =>
    set((s) => {
      const tab = s.tabs.find((t) => t.id === id);
      const tabs = s.tabs.filter((t) => t.id !== id);
      let activeTab = s.activeTab;
      if (tabs.length === 0) activeTab = '';
      else if (s.activeTab === id) activeTab = tabs[tabs.length - 1].id;
      return {
        tabs,
        activeTab,
        exitedTabs: without(s.exitedTabs, id),
        notifiedTabs: without(s.notifiedTabs, id),
        closedTabs: tab
          ? [{ label: tab.label, command: tab.command ?? 'shell' }, ...s.closedTabs].slice(0, MAX_CLOSED_TABS)
          : s.closedTabs,
      };
    }),
  setActiveTab: (id) => set((s) => ({ activeTab: id, notifiedTabs: without(s.notifiedTabs, id) })),
  renameTab: (id, label) => set((s) => ({ tabs: s.tabs.map((t) => (t.id === id ? { ...t, label } : t)) })),
  reorderTabs: (from, to) =>
    set((s) => {
      if (from < 0 || from >= s.tabs.length) return {};
      const tabs = [...s.tabs];
      const [moved] = tabs.splice(from, 1);
      tabs.splice(Math.max(0, Math.min(to, tabs.length)), 0, moved);
      return { tabs };
    }),
  markExited: (id) =>
    set((s) => ({
      exitedTabs: new Set(s.exitedTabs).add(id),
      notifiedTabs: s.activeTab === id ? s.notifiedTabs : new Set(s.notifiedTabs).add(id),
    })),
  clearNotification: (id) => set((s) => ({ notifiedTabs: without(s.notifiedTabs, id) })),
  clearTabs: () => set({ tabs: [], activeTab: '', exitedTabs: new Set(), notifiedTabs: new Set(), closedTabs: [] }),
  popClosedTab: () => {
    const [first, ...rest] = get().closedTabs;
    if (first) set({ closedTabs: rest });
    return first;
  },
});
