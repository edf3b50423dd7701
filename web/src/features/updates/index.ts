import type { Feature } from '@/shared/lib/feature';

import { UpdateBadge } from './components/UpdateBadge';

export { UpdateDialog } from './components/UpdateDialog';
export { checkForUpdate } from './lib/updateChecker';
export { useUpdateChecker } from './lib/useUpdateChecker';

export const updatesFeature: Feature = {
  id: 'updates',
  titleBar: { right: UpdateBadge },
};
