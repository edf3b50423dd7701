import type { SliceCreator } from '@/store/types';

export const MAX_ACTIVITY_LOG = 500;

export interface ActivityEntry {
  id: string;
  type: 'command';
  label: string;
  timestamp: number;
}

export interface ActivitySlice {
  activityLog: ActivityEntry[];
  sessionStartFiles: string[];
  addActivity: (type: ActivityEntry['type'], label: string) => void;
  clearActivity: () => void;
  setSessionStartFiles: (files: string[]) => void;
}

// Counts for the whole life of the page; clearing the log does not reset it.
let nextActivity = 1;

export const createActivitySlice: SliceCreator<ActivitySlice> = (set) => ({
  activityLog: [],
  sessionStartFiles: [],
  addActivity: (type, label) =>
    set((s) => ({
      activityLog: [...s.activityLog.slice(-(MAX_ACTIVITY_LOG - 1)), { id: `act-${nextActivity++}`, type, label, timestamp: Date.now() }],
    })),
  clearActivity: () => set({ activityLog: [], sessionStartFiles: [] }),
  setSessionStartFiles: (files) => set({ sessionStartFiles: files }),
});
