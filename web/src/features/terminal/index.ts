import type { Feature } from '@/shared/lib/feature';

export const terminalFeature: Feature = {
  id: 'terminal',
};
