// What a feature hands the app. The app loops over one list of these instead of
// naming each feature's subscriptions, resets and panes by hand, so a new screen
// lands as one folder and one line in `app/features.ts`.
import type { ComponentType } from 'react';

import type { Unlisten } from './bridge';
import type { SidebarTab } from './types';

/** Places in the layout a feature can fill; each holds at most one component. */
export type PaneSlot =
  | 'editor' // top of the left column, while an editor tab is open
  | 'preview' // right of the work panes, while the preview is open
  | 'mentor' // beside the work panes, while the mentor panel is open
  | 'sidebar' // the activity bar with its side panel at the right edge
  | 'statusBar' // under the body in the developer mode with an open project
  | 'onboarding'; // instead of the empty state until onboarding is complete

/** The learning modes; each is one screen of the body. */
export type LearningMode = 'home' | 'projects' | 'progress' | 'feed' | 'leaderboard';

/** Title-bar corners a feature may add a small control to, in list order. */
export type TitleBarSlot = 'right';

export interface OpenedProject {
  path: string;
  name: string;
}

export interface Feature {
  id: string;
  /** Page-wide native event subscriptions, made once when the app mounts. */
  subscribe?: () => Promise<Unlisten>;
  /** Called when a project is opened, before its terminal tabs are restored. */
  onProjectOpen?: (project: OpenedProject) => void | Promise<void>;
  /** Called when the open project is closed; the feature drops its project state. */
  onProjectClose?: () => void;
  panes?: Partial<Record<PaneSlot, ComponentType>>;
  screens?: Partial<Record<LearningMode, ComponentType>>;
  titleBar?: Partial<Record<TitleBarSlot, ComponentType>>;
  /** Panels of the side panel beside the activity bar, by the tab that shows them. */
  sidebarPanels?: Partial<Record<SidebarTab, ComponentType>>;
  /** Global dialogs, always mounted; each opens on its own state. */
  dialogs?: ComponentType[];
}

/** Joins many subscriptions into one unlisten. */
export async function subscribeAll(subs: Array<Promise<Unlisten>>): Promise<Unlisten> {
  const stops = await Promise.all(subs);
  return () => stops.forEach((stop) => stop());
}
