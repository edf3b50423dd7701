import { createElement, lazy, Suspense } from 'react';

import type { Feature } from '@/shared/lib/feature';

const LeaderboardScreen = lazy(() => import('./components/LeaderboardScreen').then((m) => ({ default: m.LeaderboardScreen })));

export const leaderboardFeature: Feature = {
  id: 'leaderboard',
  screens: { leaderboard: () => createElement(Suspense, { fallback: null }, createElement(LeaderboardScreen)) },
};
