import { afterEach, describe, expect, test, vi } from 'vitest';

import { standInAcademyPort, standInAuthPort } from './config';

describe("the stand-ins' addresses", () => {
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
    expect(standInAcademyPort(given)).toBe(port === 54321 ? 54322 : port);
  });

  test('follows the port the run handed over', async () => {
    vi.stubEnv('VITE_SUPABASE_URL', '');
    window.__TALVU_STAND_IN__ = { authPort: 41234 };
    const { SUPABASE_URL } = await import('./config');
    expect(SUPABASE_URL).toBe('http://localhost:41234');
  });

  test('the learning service follows its own handed-over port', async () => {
    vi.stubEnv('VITE_API_BASE', '');
    window.__TALVU_STAND_IN__ = { authPort: 41234, academyPort: 41235 };
    const { API_BASE } = await import('./config');
    expect(API_BASE).toBe('http://localhost:41235');
  });

  test('a page built for the real service cannot be pointed elsewhere', async () => {
    vi.stubEnv('VITE_SUPABASE_URL', 'https://auth.example.com');
    window.__TALVU_STAND_IN__ = { authPort: 41234 };
    const { SUPABASE_URL } = await import('./config');
    expect(SUPABASE_URL).toBe('https://auth.example.com');
  });

  test('a page built for the real learning service cannot be pointed elsewhere', async () => {
    vi.stubEnv('VITE_API_BASE', 'https://api.example.com');
    window.__TALVU_STAND_IN__ = { academyPort: 41235 };
    const { API_BASE } = await import('./config');
    expect(API_BASE).toBe('https://api.example.com');
  });
});
