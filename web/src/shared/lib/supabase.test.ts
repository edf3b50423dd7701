import { afterEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell } from '@/test/fakeShell';

import { REMOVED } from './storageAdapter';
import { signOut, signInWithOAuth, storageKey } from './supabase';

afterEach(() => {
  removeFakeShell();
  vi.unstubAllGlobals();
});

function settingsShell(initial: Record<string, string> = {}) {
  const settings = new Map(Object.entries(initial));
  const shell = installFakeShell({
    db_get_setting: ({ key }) => settings.get(key as string) ?? null,
    db_set_setting: ({ key, value }) => void settings.set(key as string, value as string),
  });
  return { shell, settings };
}

const KEY = `supabase_${storageKey()}`;

describe('hosted-auth client', () => {
  it('names its storage key after the first label of the project host', () => {
    expect(storageKey('https://abcdefgh.supabase.co')).toBe('sb-abcdefgh-auth-token');
    expect(storageKey('http://localhost:54321')).toBe('sb-localhost-auth-token');
  });

  it('sign-out clears the stored session even when the service cannot be reached', async () => {
    const now = Math.floor(Date.now() / 1000);
    const session = {
      access_token: 'a.b.c',
      refresh_token: 'r',
      expires_at: now + 3600,
      expires_in: 3600,
      token_type: 'bearer',
      user: { id: 'u', email: 'demo@talvu.dev', aud: 'authenticated', app_metadata: {}, user_metadata: {} },
    };
    const { settings } = settingsShell({ [KEY]: JSON.stringify(session) });
    vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('Failed to fetch'))));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await signOut();
    expect(settings.get(KEY)).toBe(REMOVED);
    expect(settings.get(`${KEY}-code-verifier`)).toBe(REMOVED);
    expect(settings.get(`${KEY}-user`)).toBe(REMOVED);
  });

  it('provider sign-in gives an authorize address with a real code challenge and keeps the verifier', async () => {
    const { settings } = settingsShell();
    const { data, error } = await signInWithOAuth('github');
    expect(error).toBeNull();
    const url = new URL(data.url!);
    expect(url.pathname).toBe('/auth/v1/authorize');
    expect(url.searchParams.get('provider')).toBe('github');
    expect(url.searchParams.get('redirect_to')).toMatch(/\/auth\/desktop-callback$/);
    expect(url.searchParams.get('flow_type')).toBe('pkce');
    expect(url.searchParams.get('code_challenge_method')).toMatch(/^s256$/i);
    expect(url.searchParams.get('code_challenge')).toMatch(/^[\w-]{43}$/);
    const verifier = settings.get(`${KEY}-code-verifier`);
    expect(verifier).toBeTruthy();
    expect(verifier).not.toBe(REMOVED);
  });
});
