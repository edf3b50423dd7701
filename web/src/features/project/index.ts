import type { Feature } from '@/shared/lib/feature';

export { closeProject, handleOpenFolder, openProject, pickFolder, projectNameOf } from './lib/projectOps';

export const projectFeature: Feature = {
  id: 'project',
};
