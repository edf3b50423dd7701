import type { SliceCreator } from '@/store/types';

export interface FeedbackSlice {
  bugReportOpen: boolean;
  setBugReportOpen: (open: boolean) => void;
}

export const createFeedbackSlice: SliceCreator<FeedbackSlice> = (set) => ({
  bugReportOpen: false,
  setBugReportOpen: (open) => set({ bugReportOpen: open }),
});
