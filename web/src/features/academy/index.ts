import type { Feature } from '@/shared/lib/feature';

export const academyFeature: Feature = {
  id: 'academy',
};
