import { afterEach, describe, expect, test, vi } from 'vitest';

import { standInAuthPort } from './config';

describe('the sign-in stand-in address', () => {
  afterEach(() => {
    delete window.__TALVU_STAND_IN__;
    vi.unstubAllEnvs();
    vi.resetModules();
  });

  test.each([
    [41234, 41234],
    [undefined, 54321],
    ['41234', 54321],
    [0, 54321],
    [65536, 54321],
    [80.5, 54321],
  ])('a run handing %o uses port %i', (given, port) => {
    expect(standInAuthPort(given)).toBe(port);
  });

  test('follows the port the run handed over', async () => {
    vi.stubEnv('VITE_SUPABASE_URL', '');
    window.__TALVU_STAND_IN__ = { authPort: 41234 };
    const { SUPABASE_URL } = await import('./config');
    expect(SUPABASE_URL).toBe('http://localhost:41234');
  });

  test('a page built for the real service cannot be pointed elsewhere', async () => {
    vi.stubEnv('VITE_SUPABASE_URL', 'https://auth.example.com');
    window.__TALVU_STAND_IN__ = { authPort: 41234 };
    const { SUPABASE_URL } = await import('./config');
    expect(SUPABASE_URL).toBe('https://auth.example.com');
  });
});
