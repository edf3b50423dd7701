import type { SliceCreator } from '@/store/types';

export const MAX_ACTIVITY_LOG = 500;

export interface ActivityEntry {
  id: string;
  kind: string;
  text: string;
  timestamp: number;
}

export interface ActivitySlice {
  activityLog: ActivityEntry[];
  initialFiles: string[];
  pushActivity: (entry: ActivityEntry) => void;
  clearActivity: () => void;
}

export const createActivitySlice: SliceCreator<ActivitySlice> = (set) => ({
  activityLog: [],
  initialFiles: [],
  pushActivity: (entry) => set((s) => ({ activityLog: [...s.activityLog, entry].slice(-MAX_ACTIVITY_LOG) })),
  clearActivity: () => set({ activityLog: [], initialFiles: [] }),
});
