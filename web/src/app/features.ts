// Every feature of the page, in the order their hooks run. A new screen is one
// folder under features/ and one line here.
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
import { registerFeatures, type Feature } from '@/shared/lib/feature';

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

registerFeatures(features);

export { dialogs, paneOf, screenOf, sidebarPanelOf, subscribeFeatures, titleBarItems } from '@/shared/lib/feature';
