// The settings store, kept in parts by concern; the app sees one slice. The
// update state has a slice of its own in the updates feature.
import type { SliceCreator } from '@/store/types';

import { createInterfaceSlice, type InterfaceSlice } from './interfaceSlice';
import { createPreferencesSlice, type PreferencesSlice } from './preferencesSlice';

export { settingsFromStored } from './preferencesSlice';
export type { InterfaceSlice, PreferencesSlice };

export type SettingsSlice = PreferencesSlice & InterfaceSlice;

export const createSettingsSlice: SliceCreator<SettingsSlice> = (...a) => ({
  ...createPreferencesSlice(...a),
  ...createInterfaceSlice(...a),
});
