import { createElement, lazy, Suspense } from 'react';

import type { Feature } from '@/shared/lib/feature';

const LessonChat = lazy(() => import('./components/LessonChat').then((m) => ({ default: m.LessonChat })));

function HomeScreen() {
  return createElement(Suspense, { fallback: null }, createElement(LessonChat));
}

export const lessonsFeature: Feature = {
  id: 'lessons',
  screens: { home: HomeScreen },
};
