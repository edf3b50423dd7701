import type { Feature } from '@/shared/lib/feature';

export const feedbackFeature: Feature = {
  id: 'feedback',
};
