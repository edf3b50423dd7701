import { createElement, lazy, Suspense } from 'react';

import type { Feature } from '@/shared/lib/feature';

const ProgressDashboard = lazy(() =>
  import('./components/ProgressDashboard').then((m) => ({ default: m.ProgressDashboard })),
);

export const progressFeature: Feature = {
  id: 'progress',
  screens: { progress: () => createElement(Suspense, { fallback: null }, createElement(ProgressDashboard)) },
};
