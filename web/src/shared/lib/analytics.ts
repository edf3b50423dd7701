// Usage analytics and crash reports. Both are off unless their build settings are
// given; with them empty no event and no report leaves the machine.
import { ANALYTICS_HOST, ANALYTICS_KEY, CRASH_REPORT_ENDPOINT, IS_DEVELOPMENT } from './config';
import { APP_VERSION, TELEMETRY_OPT_OUT_KEY } from './constants';

export interface AnalyticsSettings {
  crashEndpoint: string;
  analyticsKey: string;
  analyticsHost: string;
  development: boolean;
}

interface CrashClient {
  capture(error: Error, tags: Record<string, string>, extra?: Record<string, unknown>): void;
}

interface AnalyticsClient {
  capture(event: string, properties: Record<string, unknown>): void;
}

const IGNORED_ERRORS = ['ResizeObserver loop', 'Non-Error promise rejection captured', 'AbortError'];
const DISTINCT_ID_KEY = 'talvu:analytics-id';

let initialised = false;
let crashClient: CrashClient | null = null;
let analyticsClient: AnalyticsClient | null = null;

export function isOptedOut(): boolean {
  try {
    return globalThis.localStorage?.getItem(TELEMETRY_OPT_OUT_KEY) === 'true';
  } catch {
    return false;
  }
}

function post(url: string, body: unknown): void {
  fetch(url, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }).catch(
    () => {},
  );
}

function makeCrashClient(endpoint: string, development: boolean): CrashClient {
  const release = `talvu-vesterhal@${APP_VERSION}`;
  const environment = development ? 'development' : 'production';
  return {
    capture(error, tags, extra) {
      const text = `${error.message}\n${error.stack ?? ''}`;
      if (IGNORED_ERRORS.some((s) => text.includes(s))) return;
      // Errors of the shell's own bridge say nothing about the page.
      if (error.message.includes('ipc://') || error.message.includes('__TALVU__')) return;
      post(endpoint, { release, environment, message: error.message, stack: error.stack ?? null, tags, extra });
    },
  };
}

function distinctId(): string {
  try {
    let id = localStorage.getItem(DISTINCT_ID_KEY);
    if (!id) {
      id = crypto.randomUUID();
      localStorage.setItem(DISTINCT_ID_KEY, id);
    }
    return id;
  } catch {
    return 'anonymous';
  }
}

function makeAnalyticsClient(key: string, host: string): AnalyticsClient {
  return {
    capture(event, properties) {
      post(`${host.replace(/\/$/, '')}/capture/`, {
        api_key: key,
        event,
        distinct_id: distinctId(),
        properties: { ...properties, $product: 'Talvu Vesterhal' },
      });
    },
  };
}

export function initAnalytics(
  settings: AnalyticsSettings = {
    crashEndpoint: CRASH_REPORT_ENDPOINT,
    analyticsKey: ANALYTICS_KEY,
    analyticsHost: ANALYTICS_HOST,
    development: IS_DEVELOPMENT,
  },
): void {
  if (isOptedOut()) return;
  if (settings.crashEndpoint) crashClient = makeCrashClient(settings.crashEndpoint, settings.development);
  if (settings.analyticsKey) analyticsClient = makeAnalyticsClient(settings.analyticsKey, settings.analyticsHost);
  initialised = true;
}

export function trackEvent(name: string, properties: Record<string, unknown> = {}): void {
  if (!initialised || isOptedOut()) return;
  analyticsClient?.capture(name, properties);
}

export function captureError(error: unknown, tags: Record<string, string>, extra?: Record<string, unknown>): void {
  if (!crashClient) return;
  try {
    crashClient.capture(error instanceof Error ? error : new Error(String(error)), tags, extra);
  } catch {
    // Reporting never stops the caller.
  }
}

/** Forgets the clients; for tests. */
export function resetAnalytics(): void {
  initialised = false;
  crashClient = null;
  analyticsClient = null;
}
