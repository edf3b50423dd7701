import { ssh } from '@/shared/lib/bridge';
import type { Feature } from '@/shared/lib/feature';
import { useAppStore } from '@/store';

export const sshFeature: Feature = {
  id: 'ssh',
  onProjectClose: () => {
    for (const c of useAppStore.getState().connections) ssh.disconnect(c.id).catch(() => {});
  },
};
