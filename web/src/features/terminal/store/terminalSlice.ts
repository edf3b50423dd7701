import type { SliceCreator } from '@/store/types';
import type { TerminalTab } from '@/shared/lib/types';

export const MAX_CLOSED_TABS = 10;

export interface TerminalSlice {
  terminalTabs: TerminalTab[];
  activeTerminalId: string | null;
  exitedTabs: Set<string>;
  notifiedTabs: Set<string>;
  closedTabHistory: TerminalTab[];
  addTerminalTab: (tab: TerminalTab) => void;
  removeTerminalTab: (id: string) => void;
  setActiveTerminal: (id: string | null) => void;
  markTabExited: (id: string) => void;
  clearTerminalTabs: () => void;
}

export const createTerminalSlice: SliceCreator<TerminalSlice> = (set) => ({
  terminalTabs: [],
  activeTerminalId: null,
  exitedTabs: new Set(),
  notifiedTabs: new Set(),
  closedTabHistory: [],
  addTerminalTab: (tab) => set((s) => ({ terminalTabs: [...s.terminalTabs, tab], activeTerminalId: tab.id })),
  removeTerminalTab: (id) =>
    set((s) => {
      const tab = s.terminalTabs.find((t) => t.id === id);
      const tabs = s.terminalTabs.filter((t) => t.id !== id);
      const exited = new Set(s.exitedTabs);
      exited.delete(id);
      const notified = new Set(s.notifiedTabs);
      notified.delete(id);
      return {
        terminalTabs: tabs,
        activeTerminalId: s.activeTerminalId === id ? (tabs[tabs.length - 1]?.id ?? null) : s.activeTerminalId,
        exitedTabs: exited,
        notifiedTabs: notified,
        closedTabHistory: tab ? [...s.closedTabHistory, tab].slice(-MAX_CLOSED_TABS) : s.closedTabHistory,
      };
    }),
  setActiveTerminal: (id) => set({ activeTerminalId: id }),
  markTabExited: (id) => set((s) => ({ exitedTabs: new Set(s.exitedTabs).add(id) })),
  clearTerminalTabs: () =>
    set({ terminalTabs: [], activeTerminalId: null, exitedTabs: new Set(), notifiedTabs: new Set() }),
});
