import { createElement, lazy, Suspense } from 'react';

import type { Feature } from '@/shared/lib/feature';

const ProjectsScreen = lazy(() => import('./components/ProjectsScreen').then((m) => ({ default: m.ProjectsScreen })));

export const studentProjectsFeature: Feature = {
  id: 'studentProjects',
  screens: { projects: () => createElement(Suspense, { fallback: null }, createElement(ProjectsScreen)) },
};
