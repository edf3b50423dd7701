import type { Feature } from '@/shared/lib/feature';

import { OnboardingWizard } from './components/OnboardingWizard';

export const onboardingFeature: Feature = {
  id: 'onboarding',
  panes: { onboarding: OnboardingWizard },
};
