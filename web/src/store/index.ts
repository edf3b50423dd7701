// The page's one store: the fields and actions of twelve slices side by side.
import { create } from 'zustand';

import { createAcademySlice } from '@/features/academy/store/academySlice';
import { createActivitySlice } from '@/features/activity/store/activitySlice';
import { createChatSlice } from '@/features/chat/store/chatSlice';
import { createEditorSlice } from '@/features/editor/store/editorSlice';
import { createExplorerSlice } from '@/features/explorer/store/explorerSlice';
import { createFeedbackSlice } from '@/features/feedback/store/feedbackSlice';
import { createGitSlice } from '@/features/git/store/gitSlice';
import { createPreviewSlice } from '@/features/preview/store/previewSlice';
import { createProjectSlice } from '@/features/project/store/projectSlice';
import { createSettingsSlice } from '@/features/settings/store/settingsSlice';
import { createSshSlice } from '@/features/ssh/store/sshSlice';
import { createTerminalSlice } from '@/features/terminal/store/terminalSlice';
import { createUpdateSlice } from '@/features/updates/store/updateSlice';

import type { AppStore } from './types';

export type { AppStore };

export const useAppStore = create<AppStore>()((...a) => ({
  ...createTerminalSlice(...a),
  ...createProjectSlice(...a),
  ...createEditorSlice(...a),
  ...createPreviewSlice(...a),
  ...createExplorerSlice(...a),
  ...createSettingsSlice(...a),
  ...createGitSlice(...a),
  ...createActivitySlice(...a),
  ...createSshSlice(...a),
  ...createChatSlice(...a),
  ...createFeedbackSlice(...a),
  ...createAcademySlice(...a),
  ...createUpdateSlice(...a),
}));
