import { db } from '@/shared/lib/bridge';
import { errorText } from '@/shared/lib/utils';

/** Writes one setting in the background; a failure is only logged. */
export function persistSetting(key: string, value: string, label: string = key): void {
  db.settings.set(key, value).catch((e) => console.error(`[DB] ${label}:`, errorText(e)));
}
