import type { Feature } from '@/shared/lib/feature';

export const chatFeature: Feature = {
  id: 'chat',
};
