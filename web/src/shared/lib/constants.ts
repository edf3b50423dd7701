import type { AppSettings } from './types';

// The front end's own version: what the page shows and reports (from version.json,
// put in by the build).
export const APP_VERSION: string = __TALVU_APP_VERSION__;

export const DEFAULT_SETTINGS: AppSettings = {
  shell: '',
  fontSize: 13,
  fontFamily: "'Monaspace Neon', 'SF Mono', 'Menlo', 'Consolas', monospace",
  locale: 'en',
  splitRatio: 0.5,
  sidebarOpen: false,
  previewOpen: true,
  autoOpenPreview: true,
  wordWrap: false,
  showLineNumbers: true,
  tabSize: 2,
};

export const MENTOR_WIDTH_MIN = 280;
export const MENTOR_WIDTH_MAX = 600;
export const MENTOR_WIDTH_DEFAULT = 380;
export const SPLIT_MIN = 0.2;
export const SPLIT_MAX = 0.8;

// Local-storage keys. The project path is only read, once, as a start-up fallback.
export const PROJECT_PATH_STORAGE_KEY = 'talvu-project-path';
export const TELEMETRY_OPT_OUT_KEY = 'talvu:telemetry-opt-out';

// Page-level window event that opens the update dialog.
export const OPEN_UPDATE_DIALOG_EVENT = 'talvu:open-update-dialog';
