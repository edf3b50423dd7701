// Every feature of the page, in the order their hooks run. A new screen is one
// folder under features/ and one line here.
import type { ComponentType } from 'react';

import { academyFeature } from '@/features/academy';
import { activityFeature } from '@/features/activity';
import { chatFeature } from '@/features/chat';
import { editorFeature } from '@/features/editor';
import { explorerFeature } from '@/features/explorer';
import { feedFeature } from '@/features/feed';
import { feedbackFeature } from '@/features/feedback';
import { gitFeature } from '@/features/git';
import { onboardingFeature } from '@/features/onboarding';
import { leaderboardFeature } from '@/features/leaderboard';
import { lessonsFeature } from '@/features/lessons';
import { previewFeature } from '@/features/preview';
import { progressFeature } from '@/features/progress';
import { projectFeature } from '@/features/project';
import { settingsFeature } from '@/features/settings';
import { sshFeature } from '@/features/ssh';
import { studentProjectsFeature } from '@/features/studentProjects';
import { terminalFeature } from '@/features/terminal';
import { updatesFeature } from '@/features/updates';
import type { Feature, LearningMode, OpenedProject, PaneSlot, TitleBarSlot } from '@/shared/lib/feature';
import type { Unlisten } from '@/shared/lib/bridge';
import type { SidebarTab } from '@/shared/lib/types';
import { errorText } from '@/shared/lib/utils';

export const features: readonly Feature[] = [
  terminalFeature,
  projectFeature,
  editorFeature,
  explorerFeature,
  gitFeature,
  previewFeature,
  sshFeature,
  updatesFeature,
  activityFeature,
  chatFeature,
  settingsFeature,
  onboardingFeature,
  feedbackFeature,
  academyFeature,
  lessonsFeature,
  studentProjectsFeature,
  progressFeature,
  feedFeature,
  leaderboardFeature,
];

/** The component a feature puts in `slot`, if any. */
export function paneOf(slot: PaneSlot): ComponentType | undefined {
  return features.find((f) => f.panes?.[slot])?.panes?.[slot];
}

/** The panel a feature shows in the side panel for `tab`, if any. */
export function sidebarPanelOf(tab: SidebarTab): ComponentType | undefined {
  return features.find((f) => f.sidebarPanels?.[tab])?.sidebarPanels?.[tab];
}

export function screenOf(mode: LearningMode): ComponentType | undefined {
  return features.find((f) => f.screens?.[mode])?.screens?.[mode];
}

export function titleBarItems(slot: TitleBarSlot): Array<{ id: string; Item: ComponentType }> {
  return features.flatMap((f) => {
    const Item = f.titleBar?.[slot];
    return Item ? [{ id: f.id, Item }] : [];
  });
}

export function dialogs(): Array<{ key: string; Dialog: ComponentType }> {
  return features.flatMap((f) => (f.dialogs ?? []).map((Dialog, i) => ({ key: `${f.id}-${i}`, Dialog })));
}

/** Every feature's subscriptions; one feature failing to subscribe does not stop the others. */
export async function subscribeFeatures(): Promise<Unlisten> {
  const stops = await Promise.all(
    features.map((f) =>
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
  for (const f of features) {
    try {
      const r = f.onProjectOpen?.(project);
      if (r) r.catch((e) => console.error(`[${f.id}] project open:`, errorText(e)));
    } catch (e) {
      console.error(`[${f.id}] project open:`, errorText(e));
    }
  }
}

export function notifyProjectClose(): void {
  for (const f of features) {
    try {
      f.onProjectClose?.();
    } catch (e) {
      console.error(`[${f.id}] project close:`, errorText(e));
    }
  }
}
