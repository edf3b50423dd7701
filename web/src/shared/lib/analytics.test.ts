import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { captureError, initAnalytics, resetAnalytics, trackEvent } from './analytics';
import { handleError } from './errors';

const toastError = vi.hoisted(() => vi.fn());
vi.mock('sonner', () => ({ toast: { error: toastError } }));

const configured = {
  crashEndpoint: 'http://localhost:1/crash',
  analyticsKey: 'phc_test',
  analyticsHost: 'http://localhost:1',
  development: false,
};

let fetchMock: ReturnType<typeof vi.fn>;
beforeEach(() => {
  resetAnalytics();
  localStorage.clear();
  fetchMock = vi.fn(() => Promise.resolve(new Response('{}')));
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

describe('analytics and crash reports', () => {
  it('with both settings empty nothing leaves the machine', () => {
    initAnalytics({ crashEndpoint: '', analyticsKey: '', analyticsHost: 'http://x', development: false });
    trackEvent('app_launched', { version: '0.5.7' });
    captureError(new Error('x'), { context: 'unknown' });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('with the opt-out set nothing is sent even when a key is configured', () => {
    localStorage.setItem('talvu:telemetry-opt-out', 'true');
    initAnalytics(configured);
    trackEvent('app_launched', { version: '0.5.7' });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('sends events with the product property and drops filtered errors', () => {
    initAnalytics(configured);
    trackEvent('feature_used', { feature: 'terminal' });
    captureError(new Error('ResizeObserver loop limit exceeded'), { context: 'x' });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const body = JSON.parse(fetchMock.mock.calls[0][1].body);
    expect(body).toMatchObject({ event: 'feature_used', properties: { feature: 'terminal', $product: 'Talvu Vesterhal' } });
  });
});

describe('handleError', () => {
  it('shows context and text in the toast and the console line', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    handleError('disk full', 'Failed to save file');
    expect(toastError).toHaveBeenCalledWith('Failed to save file: disk full');
    expect(log).toHaveBeenCalledWith('[Talvu] Failed to save file: disk full');
  });

  it('without a context shows the text alone and tags the report "unknown"', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    initAnalytics(configured);
    handleError(new Error('boom'));
    expect(toastError).toHaveBeenCalledWith('boom');
    const body = JSON.parse(fetchMock.mock.calls[0][1].body);
    expect(body).toMatchObject({ message: 'boom', tags: { context: 'unknown' }, release: 'talvu-vesterhal@0.5.7' });
  });
});
