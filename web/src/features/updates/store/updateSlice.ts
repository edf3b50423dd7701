import type { UpdateInfo } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export interface UpdateSlice {
  updateAvailable: UpdateInfo | null;
  toastDismissed: boolean;
  downloading: boolean;
  downloadProgress: number;
  /** Why the last install failed, shown in the dialog until the next try. */
  updateError: string | null;
  setUpdateAvailable: (info: UpdateInfo | null) => void;
  setToastDismissed: (dismissed: boolean) => void;
  setDownloading: (downloading: boolean) => void;
  setDownloadProgress: (percent: number) => void;
  setUpdateError: (error: string | null) => void;
}

export const createUpdateSlice: SliceCreator<UpdateSlice> = (set) => ({
  updateAvailable: null,
  toastDismissed: false,
  downloading: false,
  downloadProgress: 0,
  updateError: null,
  setUpdateAvailable: (info) => set({ updateAvailable: info, toastDismissed: false }),
  setToastDismissed: (dismissed) => set({ toastDismissed: dismissed }),
  setDownloading: (downloading) => set({ downloading }),
  setDownloadProgress: (percent) => set({ downloadProgress: percent }),
  setUpdateError: (error) => set({ updateError: error }),
});
