import { afterEach, describe, expect, it } from 'vitest';

import { en } from './en';
import { detectLocale, getLocale, setLocale, t, type TranslationKey } from './index';
import ru from './ru';

afterEach(() => setLocale('en'));

describe('dictionaries', () => {
  it('English and Russian hold the same keys, each with a non-empty text', () => {
    expect(Object.keys(ru).sort()).toEqual(Object.keys(en).sort());
    expect(Object.keys(en)).toHaveLength(376);
    for (const dict of [en, ru] as Record<string, string>[]) {
      for (const [key, text] of Object.entries(dict)) expect(text, key).not.toBe('');
    }
  });

  it('keep the placeholder of the go-to-line text in both languages', () => {
    expect(en.goToLinePlaceholder).toContain('{max}');
    expect(ru.goToLinePlaceholder).toContain('{max}');
    expect(ru.appLabel).toBe('Vesterhal');
  });
});

describe('English texts the screens quote', () => {
  it.each([
    ['selectFolder', 'Select existing folder'],
    ['searchingTools', 'Searching tools...'],
    ['settingsDesc', 'Terminal and interface settings'],
    ['fontSizeNote', 'Applies to new terminals'],
    ['selectProjectFolder', 'Select project folder'],
    ['terminal', 'Terminal'],
  ] as const)('%s is "%s"', (key, text) => {
    expect(en[key]).toBe(text);
  });
});

describe('t and setLocale', () => {
  it('shows a missing key as the key itself', () => {
    // Only a key from outside the typed code (stored, or from an older dictionary) can be missing.
    expect(t('noSuchKey' as TranslationKey)).toBe('noSuchKey');
    expect(t('criticalError')).toBe('Talvu — critical error');
  });

  it('takes only keys of the dictionary', () => {
    // @ts-expect-error a mistyped key does not compile
    expect(t('signin')).toBe('signin');
    expect(t('signIn')).toBe('Sign In');
  });

  it('switches to Russian once the chunk is loaded, and back', async () => {
    await setLocale('ru');
    expect(getLocale()).toBe('ru');
    expect(t('signIn')).toBe(ru.signIn);
    await setLocale('en');
    expect(t('signIn')).toBe('Sign In');
  });

  it('refuses an unknown locale and keeps the texts', async () => {
    await setLocale('ru');
    await expect(setLocale('de')).rejects.toThrow('Unknown locale: de');
    expect(getLocale()).toBe('ru');
    expect(t('signIn')).toBe(ru.signIn);
  });

  it('detects Russian from the browser language only', () => {
    expect(detectLocale('ru-RU')).toBe('ru');
    expect(detectLocale('ru')).toBe('ru');
    expect(detectLocale('en-US')).toBe('en');
    expect(detectLocale('uk-UA')).toBe('en');
    expect(detectLocale('')).toBe('en');
  });
});
