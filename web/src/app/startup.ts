// The start-up sequence: runs once when the root component mounts. Every step has
// its own fallback, so a failed native call never stops it; the main window is
// shown only at the end and the splash window closed after that.
import { windows } from '@/shared/lib/addons';
import { cli, db, system } from '@/shared/lib/bridge';
import { MENTOR_WIDTH_MAX, MENTOR_WIDTH_MIN, PROJECT_PATH_STORAGE_KEY } from '@/shared/lib/constants';
import { clamp } from '@/shared/lib/utils';
import { getLocale, setLocale } from '@/shared/i18n';
import type { AppStore } from '@/store';

export interface StartupHooks {
  getState: () => AppStore;
  setState: (patch: Partial<AppStore>) => void;
  setDefaultShell: (shell: string) => void;
  openProject: (path: string) => Promise<void> | void;
  onReady: () => void;
}

/** The locale the stored setting or, without one, the system's locale asks for. */
async function chooseLocale(): Promise<void> {
  const stored = await db.settings.get('locale');
  let wanted: string | null = null;
  if (stored !== null && stored !== undefined) {
    const value: unknown = JSON.parse(stored);
    if (value === 'en' || value === 'ru') wanted = value;
  } else {
    const os = await system.getOsLocale();
    wanted = os.slice(0, 2) === 'ru' ? 'ru' : 'en';
  }
  if (wanted && wanted !== getLocale()) await setLocale(wanted);
}

/** Parses the stored mentor panel settings into one store update, or null. */
export function mentorFromStored(open: string | null, width: string | null): Partial<AppStore> | null {
  const patch: Partial<AppStore> = {};
  if (open !== null && open !== undefined) patch.mentorOpen = open === 'true';
  if (width !== null && width !== undefined) {
    const n = Number(width);
    if (width.trim() !== '' && Number.isFinite(n)) patch.mentorWidth = clamp(n, MENTOR_WIDTH_MIN, MENTOR_WIDTH_MAX);
  }
  return Object.keys(patch).length > 0 ? patch : null;
}

function readLocalProjectPath(): string | null {
  try {
    return globalThis.localStorage?.getItem(PROJECT_PATH_STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

export async function runStartupSequence(h: StartupHooks): Promise<void> {
  performance.mark('talvu:startup');
  cli.detectTools().then((tools) => h.getState().setCliTools(tools), () => {});
  cli.detectShell().then((shell) => h.setDefaultShell(shell), () => {});
  try {
    if (typeof Notification !== 'undefined' && Notification.permission === 'default') {
      Promise.resolve(Notification.requestPermission()).catch(() => {});
    }
  } catch {
    // ignored
  }

  await h.getState().loadSettingsFromDB().catch(() => {});
  performance.mark('talvu:settings');
  await h.getState().loadProjectFromDB().catch(() => {});
  await chooseLocale().catch(() => {});
  performance.mark('talvu:locale');
  await h.getState().loadSession().catch(() => {});
  performance.mark('talvu:session');

  try {
    const open = await db.settings.get('mentorOpen');
    const width = await db.settings.get('mentorWidth');
    const patch = mentorFromStored(open, width);
    if (patch) h.setState(patch);
  } catch {
    // defaults stay
  }

  let lastPath: string | null = null;
  try {
    lastPath = await db.settings.get('lastProjectPath');
  } catch {
    lastPath = null;
  }
  if (!lastPath) lastPath = readLocalProjectPath();
  if (lastPath) void Promise.resolve(h.openProject(lastPath)).catch(() => {});

  h.onReady();
  performance.mark('talvu:ready');

  await windows.show().catch(() => {});
  // When the window was shown, as wall-clock milliseconds: the start-up
  // benchmark reads it.
  if (typeof document !== 'undefined')
    document.documentElement.dataset.mainShownAt = String(Math.round(performance.timeOrigin + performance.now()));
  try {
    const labels = await windows.labels();
    if (labels.includes('splash')) await windows.close('splash');
  } catch {
    // ignored
  }
}
