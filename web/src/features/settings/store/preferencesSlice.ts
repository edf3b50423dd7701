import { db } from '@/shared/lib/bridge';
import { DEFAULT_SETTINGS } from '@/shared/lib/constants';
import type { AppSettings } from '@/shared/lib/types';
import { persistSetting } from '@/store/persist';
import type { AppStore, SliceCreator } from '@/store/types';

/** The user's preferences: what the settings dialog edits and start-up reads back. */
export interface PreferencesSlice {
  settings: AppSettings;
  updateSettings: (patch: Partial<AppSettings>) => void;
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

export const createPreferencesSlice: SliceCreator<PreferencesSlice> = (set, get) => ({
  settings: DEFAULT_SETTINGS,
  updateSettings: (patch) => {
    set((s) => ({ settings: { ...s.settings, ...patch } }));
    for (const [key, value] of Object.entries(patch)) persistSetting(key, JSON.stringify(value));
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
