import { createElement, lazy, Suspense } from 'react';

import type { Feature } from '@/shared/lib/feature';

const FeedScreen = lazy(() => import('./components/FeedScreen').then((m) => ({ default: m.FeedScreen })));

export const feedFeature: Feature = {
  id: 'feed',
  screens: { feed: () => createElement(Suspense, { fallback: null }, createElement(FeedScreen)) },
};
