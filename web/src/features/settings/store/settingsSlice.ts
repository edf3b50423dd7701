// The settings store, kept in three parts by concern; the app sees one slice.
import type { SliceCreator } from '@/store/types';

import { createInterfaceSlice, type InterfaceSlice } from './interfaceSlice';
import { createPreferencesSlice, type PreferencesSlice } from './preferencesSlice';
import { createUpdateSlice, type UpdateSlice } from './updateSlice';

export { settingsFromStored } from './preferencesSlice';
export type { InterfaceSlice, PreferencesSlice, UpdateSlice };

export type SettingsSlice = PreferencesSlice & InterfaceSlice & UpdateSlice;

export const createSettingsSlice: SliceCreator<SettingsSlice> = (...a) => ({
  ...createPreferencesSlice(...a),
  ...createInterfaceSlice(...a),
  ...createUpdateSlice(...a),
});
