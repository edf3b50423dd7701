import { persistSetting } from '@/store/persist';
import type { SliceCreator } from '@/store/types';

/** What is open and how the layout is divided: the dialogs, palettes, split ratios and onboarding flag. */
export interface InterfaceSlice {
  settingsOpen: boolean;
  commandPaletteOpen: boolean;
  fileSearchOpen: boolean;
  splitRatio: number;
  editorSplitRatio: number;
  onboardingComplete: boolean;
  setSettingsOpen: (open: boolean) => void;
  toggleSettings: () => void;
  setCommandPaletteOpen: (open: boolean) => void;
  toggleCommandPalette: () => void;
  setFileSearchOpen: (open: boolean) => void;
  toggleFileSearch: () => void;
  setSplitRatio: (ratio: number) => void;
  setEditorSplitRatio: (ratio: number) => void;
  setOnboardingComplete: (done: boolean) => void;
}

export const createInterfaceSlice: SliceCreator<InterfaceSlice> = (set) => ({
  settingsOpen: false,
  commandPaletteOpen: false,
  fileSearchOpen: false,
  splitRatio: 0.5,
  editorSplitRatio: 0.5,
  onboardingComplete: false,
  setSettingsOpen: (open) => set({ settingsOpen: open }),
  toggleSettings: () => set((s) => ({ settingsOpen: !s.settingsOpen })),
  setCommandPaletteOpen: (open) => set({ commandPaletteOpen: open }),
  toggleCommandPalette: () => set((s) => ({ commandPaletteOpen: !s.commandPaletteOpen })),
  setFileSearchOpen: (open) => set({ fileSearchOpen: open }),
  toggleFileSearch: () => set((s) => ({ fileSearchOpen: !s.fileSearchOpen })),
  setSplitRatio: (ratio) => {
    persistSetting('splitRatio', String(ratio));
    set((s) => ({ splitRatio: ratio, settings: { ...s.settings, splitRatio: ratio } }));
  },
  setEditorSplitRatio: (ratio) => {
    persistSetting('editorSplitRatio', String(ratio));
    set({ editorSplitRatio: ratio });
  },
  setOnboardingComplete: (done) => {
    persistSetting('onboardingComplete', String(done));
    set({ onboardingComplete: done });
  },
});
