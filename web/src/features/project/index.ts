import type { Feature } from '@/shared/lib/feature';

export const projectFeature: Feature = {
  id: 'project',
};
