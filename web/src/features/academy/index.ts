import type { Feature } from '@/shared/lib/feature';

import { ProfileButton } from './components/ProfileButton';

export const academyFeature: Feature = {
  id: 'academy',
  panes: { profile: ProfileButton },
};
