// Service settings, fixed when the page is built (VITE_* variables). Without
// them the page talks to the loopback stand-ins under tools/.
const env = import.meta.env;

function setting(value: string | undefined, fallback: string): string {
  return value !== undefined && value.trim() !== '' ? value.trim() : fallback;
}

// The stand-in's demo key: a token of the anonymous role, signed by the stand-in.
const STAND_IN_ANON_KEY =
  'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJ0YWx2dS1hdXRoLXN0dWIiLCJyZWYiOiJsb2NhbGhvc3QiLCJyb2xlIjoiYW5vbiIsImlhdCI6MTcwMDAwMDAwMCwiZXhwIjoyMDAwMDAwMDAwfQ.O37OKGSRLETguafotBJloN4MK5VhoUoxByEOmeZfuoA';

declare global {
  interface Window {
    /** Set only by test and local builds, before the page's own scripts run. */
    __TALVU_STAND_IN__?: { authPort?: unknown; academyPort?: unknown };
  }
}

function portOr(given: unknown, fallback: number): number {
  return typeof given === 'number' && Number.isInteger(given) && given > 0 && given < 65536 ? given : fallback;
}

/** The sign-in stand-in's conventional port, unless the run chose another. */
export function standInAuthPort(given: unknown = globalThis.window?.__TALVU_STAND_IN__?.authPort): number {
  return portOr(given, 54321);
}

/** The learning service stand-in's conventional port, unless the run chose another. */
export function standInAcademyPort(given: unknown = globalThis.window?.__TALVU_STAND_IN__?.academyPort): number {
  return portOr(given, 54322);
}

// A page built for the real services always uses them; only the stand-ins' ports
// can be chosen per run.
export const SUPABASE_URL = setting(env.VITE_SUPABASE_URL, `http://localhost:${standInAuthPort()}`);
export const SUPABASE_ANON_KEY = setting(env.VITE_SUPABASE_ANON_KEY, STAND_IN_ANON_KEY);
/** The maker's web service (lessons, mentor, feed, leaderboard, bug reports). */
export const API_BASE = setting(env.VITE_API_BASE, `http://localhost:${standInAcademyPort()}`);
/** The maker's site: sign-up page and the provider sign-in's return page. */
export const MAKER_SITE = setting(env.VITE_MAKER_SITE, 'https://talvu.dev');

/** Crash-report endpoint and analytics project key; empty means off. */
export const CRASH_REPORT_ENDPOINT = setting(env.VITE_CRASH_REPORT_ENDPOINT, '');
export const ANALYTICS_KEY = setting(env.VITE_ANALYTICS_KEY, '');
export const ANALYTICS_HOST = setting(env.VITE_ANALYTICS_HOST, 'https://eu.i.posthog.com');
export const IS_DEVELOPMENT = env.DEV === true;
