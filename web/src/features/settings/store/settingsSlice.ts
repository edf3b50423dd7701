import { db } from '@/shared/lib/bridge';
import { DEFAULT_SETTINGS } from '@/shared/lib/constants';
import type { AppSettings } from '@/shared/lib/types';
import { persistSetting } from '@/store/persist';
import type { AppStore, SliceCreator } from '@/store/types';

export interface SettingsSlice {
  settings: AppSettings;
  settingsOpen: boolean;
  commandPaletteOpen: boolean;
  fileSearchOpen: boolean;
  splitRatio: number;
  editorSplitRatio: number;
  onboardingComplete: boolean;
  setSettingsOpen: (open: boolean) => void;
  toggleSettings: () => void;
  updateSettings: (patch: Partial<AppSettings>) => void;
  setCommandPaletteOpen: (open: boolean) => void;
  toggleCommandPalette: () => void;
  setFileSearchOpen: (open: boolean) => void;
  toggleFileSearch: () => void;
  setSplitRatio: (ratio: number) => void;
  setEditorSplitRatio: (ratio: number) => void;
  setOnboardingComplete: (done: boolean) => void;
  loadSettingsFromDB: () => Promise<void>;
}

function textSetting(raw: string | undefined): string | undefined {
  if (raw === undefined || raw === '') return undefined;
  try {
    const v: unknown = JSON.parse(raw);
    if (typeof v === 'string') return v;
  } catch {
    // taken unchanged
  }
  return raw;
}

function numberSetting(raw: string | undefined): number | undefined {
  if (raw === undefined || raw === '') return undefined;
  let n: number;
  try {
    const v: unknown = JSON.parse(raw);
    n = typeof v === 'number' ? v : parseFloat(raw);
  } catch {
    n = parseFloat(raw);
  }
  return Number.isFinite(n) ? n : undefined;
}

function boolSetting(raw: string | undefined): boolean | undefined {
  if (raw === 'true') return true;
  if (raw === 'false') return false;
  return undefined;
}

/** The store update that the stored settings (all keys, as text) give. */
export function settingsFromStored(all: Record<string, string>, current: AppSettings): Partial<AppStore> {
  const settings: AppSettings = { ...current };
  const update: Partial<AppStore> = {};
  const shell = textSetting(all.shell);
  if (shell !== undefined) settings.shell = shell;
  const fontFamily = textSetting(all.fontFamily);
  if (fontFamily !== undefined) settings.fontFamily = fontFamily;
  const locale = textSetting(all.locale);
  if (locale === 'en' || locale === 'ru') settings.locale = locale;
  const fontSize = numberSetting(all.fontSize);
  if (fontSize !== undefined && fontSize !== 0) settings.fontSize = fontSize;
  const tabSize = numberSetting(all.tabSize);
  if (tabSize !== undefined && tabSize !== 0) settings.tabSize = tabSize;
  const splitRatio = numberSetting(all.splitRatio);
  if (splitRatio !== undefined) {
    settings.splitRatio = splitRatio;
    update.splitRatio = splitRatio;
  }
  const editorSplitRatio = numberSetting(all.editorSplitRatio);
  if (editorSplitRatio !== undefined) update.editorSplitRatio = editorSplitRatio;
  const wordWrap = boolSetting(all.wordWrap);
  if (wordWrap !== undefined) settings.wordWrap = wordWrap;
  const showLineNumbers = boolSetting(all.showLineNumbers);
  if (showLineNumbers !== undefined) settings.showLineNumbers = showLineNumbers;
  if (all.autoOpenPreview !== undefined) settings.autoOpenPreview = all.autoOpenPreview !== 'false';
  if (all.onboardingComplete === 'true') update.onboardingComplete = true;
  if (all.previewOpen !== undefined) update.previewOpen = all.previewOpen === 'true';
  update.settings = settings;
  return update;
}

export const createSettingsSlice: SliceCreator<SettingsSlice> = (set, get) => ({
  settings: DEFAULT_SETTINGS,
  settingsOpen: false,
  commandPaletteOpen: false,
  fileSearchOpen: false,
  splitRatio: 0.5,
  editorSplitRatio: 0.5,
  onboardingComplete: false,
  setSettingsOpen: (open) => set({ settingsOpen: open }),
  toggleSettings: () => set((s) => ({ settingsOpen: !s.settingsOpen })),
  updateSettings: (patch) => {
    set((s) => ({ settings: { ...s.settings, ...patch } }));
    for (const [key, value] of Object.entries(patch)) persistSetting(key, JSON.stringify(value));
  },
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
  loadSettingsFromDB: async () => {
    let all: Record<string, string>;
    try {
      all = await db.settings.getAll();
    } catch (e) {
      console.error('[DB] loadSettingsFromDB:', e);
      return;
    }
    set(settingsFromStored(all ?? {}, get().settings));
  },
});
