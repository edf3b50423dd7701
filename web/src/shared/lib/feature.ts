// What a feature hands the app. The app loops over one list of these instead of
// naming each feature's subscriptions, resets and panes by hand, so a new screen
// lands as one folder and one line in `app/features.ts`.
import type { ComponentType } from 'react';

import type { Unlisten } from './bridge';
import type { SidebarTab } from './types';
import { errorText } from './utils';

/** Places in the layout a feature can fill; each holds at most one component. */
export type PaneSlot =
  | 'editor' // top of the left column, while an editor tab is open
  | 'preview' // right of the work panes, while the preview is open
  | 'mentor' // beside the work panes, while the mentor panel is open
  | 'sidebar' // the activity bar with its side panel at the right edge
  | 'statusBar' // under the body in the developer mode with an open project
  | 'onboarding' // instead of the empty state until onboarding is complete
  | 'profile'; // the signed-in user's button, under the tab list and in the empty state

/** The learning modes; each is one screen of the body. */
export type LearningMode = 'home' | 'projects' | 'progress' | 'feed' | 'leaderboard';

/** Title-bar corners a feature may add a small control to, in list order. */
export type TitleBarSlot = 'right';

export interface OpenedProject {
  path: string;
  name: string;
}

/** An opened project once its record is known; `id` is null when the record could not be made. */
export interface ReadyProject extends OpenedProject {
  id: string | null;
}

export interface Feature {
  id: string;
  /** Page-wide native event subscriptions, made once when the app mounts. */
  subscribe?: () => Promise<Unlisten>;
  /** Called when a project is opened, before its terminal tabs are restored. */
  onProjectOpen?: (project: OpenedProject) => void | Promise<void>;
  /** Called once the project's record is known; awaited in list order. */
  onProjectReady?: (project: ReadyProject) => void | Promise<void>;
  /** Called when the open project is closed, before the project's own state is cleared. */
  onProjectClose?: () => void;
  panes?: Partial<Record<PaneSlot, ComponentType>>;
  screens?: Partial<Record<LearningMode, ComponentType>>;
  titleBar?: Partial<Record<TitleBarSlot, ComponentType>>;
  /** Panels of the side panel beside the activity bar, by the tab that shows them. */
  sidebarPanels?: Partial<Record<SidebarTab, ComponentType>>;
  /** Global dialogs, always mounted; each opens on its own state. */
  dialogs?: ComponentType[];
}

// The app registers its list once at start-up. Features reach one another's
// contributions only through these functions, so none imports another and
// `app/` can import every feature without a cycle.
let registered: readonly Feature[] = [];

export function registerFeatures(list: readonly Feature[]): void {
  registered = list;
}

/** The component a feature puts in `slot`, if any. */
export function paneOf(slot: PaneSlot): ComponentType | undefined {
  return registered.find((f) => f.panes?.[slot])?.panes?.[slot];
}

/** The panel a feature shows in the side panel for `tab`, if any. */
export function sidebarPanelOf(tab: SidebarTab): ComponentType | undefined {
  return registered.find((f) => f.sidebarPanels?.[tab])?.sidebarPanels?.[tab];
}

export function screenOf(mode: LearningMode): ComponentType | undefined {
  return registered.find((f) => f.screens?.[mode])?.screens?.[mode];
}

export function titleBarItems(slot: TitleBarSlot): Array<{ id: string; Item: ComponentType }> {
  return registered.flatMap((f) => {
    const Item = f.titleBar?.[slot];
    return Item ? [{ id: f.id, Item }] : [];
  });
}

export function dialogs(): Array<{ key: string; Dialog: ComponentType }> {
  return registered.flatMap((f) => (f.dialogs ?? []).map((Dialog, i) => ({ key: `${f.id}-${i}`, Dialog })));
}

/** Every feature's subscriptions; one feature failing to subscribe does not stop the others. */
export async function subscribeFeatures(): Promise<Unlisten> {
  const stops = await Promise.all(
    registered.map((f) =>
      f.subscribe
        ? f.subscribe().catch((e) => {
            console.error(`[${f.id}] subscribe failed:`, errorText(e));
            return () => {};
          })
        : Promise.resolve(() => {}),
    ),
  );
  return () => stops.forEach((stop) => stop());
}

export function notifyProjectOpen(project: OpenedProject): void {
  for (const f of registered) {
    try {
      const r = f.onProjectOpen?.(project);
      if (r) r.catch((e) => console.error(`[${f.id}] project open:`, errorText(e)));
    } catch (e) {
      console.error(`[${f.id}] project open:`, errorText(e));
    }
  }
}

/** Runs each feature's ready hook in turn; resolves when all have finished. */
export async function notifyProjectReady(project: ReadyProject): Promise<void> {
  for (const f of registered) {
    try {
      await f.onProjectReady?.(project);
    } catch (e) {
      console.error(`[${f.id}] project ready:`, errorText(e));
    }
  }
}

export function notifyProjectClose(): void {
  for (const f of registered) {
    try {
      f.onProjectClose?.();
    } catch (e) {
      console.error(`[${f.id}] project close:`, errorText(e));
    }
  }
}

/** Joins many subscriptions into one unlisten. */
export async function subscribeAll(subs: Array<Promise<Unlisten>>): Promise<Unlisten> {
  const stops = await Promise.all(subs);
  return () => stops.forEach((stop) => stop());
}
