// Add-on operations of the shell that the page uses. Every operation name lives
// here, so a rename on the native side is a change of this one file.
import { inShell, invoke } from './bridge';

export const ADDON = {
  windowShow: 'plugin:window|show',
  windowGetAll: 'plugin:window|get_all_windows',
  windowClose: 'plugin:window|close',
  windowStartDragging: 'plugin:window|start_dragging',
  windowToggleMaximize: 'plugin:window|internal_toggle_maximize',
  shellOpen: 'plugin:shell|open',
  dialogOpen: 'plugin:dialog|open',
  pathResolveDirectory: 'plugin:path|resolve_directory',
  appVersion: 'plugin:app|version',
  updaterCheck: 'plugin:updater|check',
  updaterDownload: 'plugin:updater|download',
  updaterInstall: 'plugin:updater|install',
  processRestart: 'plugin:process|restart',
} as const;

export const windows = {
  /** Shows the calling page's own window, or the one labelled `label`. */
  show: (label?: string) => invoke<null>(ADDON.windowShow, label ? { label } : {}),
  labels: () => invoke<string[]>(ADDON.windowGetAll),
  close: (label: string) => invoke<null>(ADDON.windowClose, { label }),
  startDragging: () => invoke<null>(ADDON.windowStartDragging),
  toggleMaximize: () => invoke<null>(ADDON.windowToggleMaximize),
};

/** Opens an address in the user's default browser. */
export const openExternal = (url: string) => invoke<null>(ADDON.shellOpen, { path: url });

export interface FolderPickerOptions {
  title?: string;
  defaultPath?: string;
}

/** The native folder picker: the chosen folder, or null when cancelled. */
export async function pickDirectory(options: FolderPickerOptions = {}): Promise<string | null> {
  const picked = await invoke<string | string[] | null>(ADDON.dialogOpen, {
    options: { directory: true, multiple: false, ...options },
  });
  if (Array.isArray(picked)) return picked[0] ?? null;
  return picked ?? null;
}

export const homeDir = () => invoke<string>(ADDON.pathResolveDirectory, { directory: 'Home' });

/** The application's version; null outside the shell. */
export async function appVersion(): Promise<string | null> {
  if (!inShell()) return null;
  return invoke<string>(ADDON.appVersion);
}

export const updater = {
  check: () => invoke<unknown>(ADDON.updaterCheck),
  download: (args: Record<string, unknown> = {}) => invoke<unknown>(ADDON.updaterDownload, args),
  install: (args: Record<string, unknown> = {}) => invoke<unknown>(ADDON.updaterInstall, args),
};

export const relaunch = () => invoke<null>(ADDON.processRestart);
