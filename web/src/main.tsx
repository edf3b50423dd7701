import "./shared/lib/cspMonitor";
import './styles/index.css';

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { ErrorBoundary } from '@/shared/components/ErrorBoundary';
import { PageGlow } from '@/shared/components/PageGlow';
import { detectLocale, setLocale, t } from '@/shared/i18n';
import { initAnalytics, trackEvent } from '@/shared/lib/analytics';
import { APP_VERSION } from '@/shared/lib/constants';
import { installStyleNonce } from '@/shared/lib/styleNonce';

import { App } from './App';

async function main() {
  performance.mark('talvu:main');
  // Before any library can create a style element.
  installStyleNonce();

  const locale = detectLocale();
  if (locale !== 'en') await setLocale(locale);

  initAnalytics();
  trackEvent('app_launched', { version: APP_VERSION });
  const startedAt = Date.now();
  window.addEventListener('pagehide', () => {
    trackEvent('app_closed', { session_duration_s: Math.round((Date.now() - startedAt) / 1000) });
  });

  const root = document.getElementById('root');
  if (!root) throw new Error('Root element not found');

  createRoot(root).render(
    <StrictMode>
      <PageGlow />
      <ErrorBoundary fallbackTitle={t('criticalError')}>
        <App />
      </ErrorBoundary>
    </StrictMode>,
  );
}

main().catch((e) => console.error('[Startup]', e));
