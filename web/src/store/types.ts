import type { StateCreator } from 'zustand';

import type { AcademySlice } from '@/features/academy/store/academySlice';
import type { ActivitySlice } from '@/features/activity/store/activitySlice';
import type { ChatSlice } from '@/features/chat/store/chatSlice';
import type { EditorSlice } from '@/features/editor/store/editorSlice';
import type { ExplorerSlice } from '@/features/explorer/store/explorerSlice';
import type { FeedbackSlice } from '@/features/feedback/store/feedbackSlice';
import type { GitSlice } from '@/features/git/store/gitSlice';
import type { PreviewSlice } from '@/features/preview/store/previewSlice';
import type { ProjectSlice } from '@/features/project/store/projectSlice';
import type { SettingsSlice } from '@/features/settings/store/settingsSlice';
import type { SshSlice } from '@/features/ssh/store/sshSlice';
import type { TerminalSlice } from '@/features/terminal/store/terminalSlice';
import type { UpdateSlice } from '@/features/updates/store/updateSlice';

export type AppStore = TerminalSlice &
  ProjectSlice &
  EditorSlice &
  PreviewSlice &
  ExplorerSlice &
  SettingsSlice &
  GitSlice &
  ActivitySlice &
  SshSlice &
  ChatSlice &
  FeedbackSlice &
  AcademySlice &
  UpdateSlice;

/** A slice creator that sees (and may set) the whole store. */
export type SliceCreator<S> = StateCreator<AppStore, [], [], S>;
