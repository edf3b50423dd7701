// The page's texts: English is always present, Russian is fetched the first time
// it is chosen. Views look texts up when they draw; switching redraws nothing.
import { en, type Dictionary, type TranslationKey } from './en';
import type { Locale } from '../lib/types';

export type { Dictionary, TranslationKey };

let current: Dictionary = en;
let locale: Locale = 'en';
let russian: Dictionary | null = null;

/** The current dictionary's text for `key`, or the key itself when it has none. */
export function t(key: TranslationKey): string {
  const text = (current as Record<string, string>)[key];
  return text === undefined ? key : text;
}

export function getLocale(): Locale {
  return locale;
}

/** Makes `next` current once its dictionary is in place. */
export async function setLocale(next: string): Promise<void> {
  if (next === 'en') {
    current = en;
    locale = 'en';
    return;
  }
  if (next === 'ru') {
    if (!russian) russian = (await import('./ru')).default;
    current = russian;
    locale = 'ru';
    return;
  }
  throw new Error(`Unknown locale: ${next}`);
}

/** "ru" when the browser's language starts with "ru", else "en". */
export function detectLocale(language: string | undefined = globalThis.navigator?.language): Locale {
  return (language ?? '').slice(0, 2).toLowerCase() === 'ru' ? 'ru' : 'en';
}
