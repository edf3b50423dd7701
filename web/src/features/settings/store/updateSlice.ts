import type { UpdateInfo } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

/** The offered update and its download, for the badge, the toast and the update dialog. */
export interface UpdateSlice {
  updateAvailable: UpdateInfo | null;
  toastDismissed: boolean;
  downloading: boolean;
  /** Whole percent, 0 to 100. */
  downloadProgress: number;
  /** A newly offered update is announced again, so the toast's dismissal is forgotten. */
  setUpdateAvailable: (info: UpdateInfo | null) => void;
  setToastDismissed: (dismissed: boolean) => void;
  setDownloading: (downloading: boolean) => void;
  setDownloadProgress: (percent: number) => void;
}

export const createUpdateSlice: SliceCreator<UpdateSlice> = (set) => ({
  updateAvailable: null,
  toastDismissed: false,
  downloading: false,
  downloadProgress: 0,
  setUpdateAvailable: (info) => set({ updateAvailable: info, toastDismissed: false }),
  setToastDismissed: (dismissed) => set({ toastDismissed: dismissed }),
  setDownloading: (downloading) => set({ downloading }),
  setDownloadProgress: (percent) => set({ downloadProgress: percent }),
});
