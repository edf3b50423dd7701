// Keeps the hosted-auth client's items in the settings store under "supabase_"
// + item key; the native side keeps those values in the desktop's secret store.
// No settings command deletes a key, so removing writes a marker that reads as
// "no value".
import { db } from './bridge';
import { errorText } from './utils';

export const REMOVED = '__removed__';
export const STORAGE_PREFIX = 'supabase_';

// The client swallows storage failures, so a sign-in whose session could not be kept
// (keyring locked, no secret service, no answer in time) would look like nothing
// happened. The last failed write is kept here for the sign-in to report.
let storeFailure: string | null = null;

/** The last failed write since the previous call, if any. */
export function takeStoreFailure(): string | null {
  const failure = storeFailure;
  storeFailure = null;
  return failure;
}

export const storageAdapter = {
  async getItem(key: string): Promise<string | null> {
    try {
      const value = await db.settings.get(STORAGE_PREFIX + key);
      if (value === null || value === undefined || value === '' || value === REMOVED) return null;
      return value;
    } catch {
      return null;
    }
  },
  async setItem(key: string, value: string): Promise<void> {
    try {
      await db.settings.set(STORAGE_PREFIX + key, value);
    } catch (e) {
      storeFailure = errorText(e);
      // The stored item stays as it was.
    }
  },
  async removeItem(key: string): Promise<void> {
    try {
      await db.settings.set(STORAGE_PREFIX + key, REMOVED);
    } catch (e) {
      storeFailure = errorText(e);
      // The stored item stays as it was.
    }
  },
};
