// The side panel belongs to one feature while its panels come from several: the
// app hands the panel lookup down through this context, so no feature reaches
// into another to find what a tab shows.
import { createContext, type ComponentType } from 'react';

import type { SidebarTab } from './types';

export type SidebarPanelLookup = (tab: SidebarTab) => ComponentType | undefined;

export const SidebarPanelsContext = createContext<SidebarPanelLookup>(() => undefined);
