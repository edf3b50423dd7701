import type { Feature } from '@/shared/lib/feature';

import { BugReportDialog } from './components/BugReportDialog';

export const feedbackFeature: Feature = {
  id: 'feedback',
  dialogs: [BugReportDialog],
};
