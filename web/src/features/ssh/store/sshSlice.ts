import type { ActiveForward, SavedSshConnection, SshActiveConnection } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export interface PasswordPrompt {
  connectionId: string;
  kind: 'password' | 'passphrase';
}

export interface SshSlice {
  activeConnectionId: string | null;
  connections: SshActiveConnection[];
  savedConnections: SavedSshConnection[];
  activeForwards: ActiveForward[];
  sshConnecting: boolean;
  sshError: string | null;
  passwordPrompt: PasswordPrompt | null;
  setActiveConnectionId: (id: string | null) => void;
}

export const createSshSlice: SliceCreator<SshSlice> = (set) => ({
  activeConnectionId: null,
  connections: [],
  savedConnections: [],
  activeForwards: [],
  sshConnecting: false,
  sshError: null,
  passwordPrompt: null,
  setActiveConnectionId: (id) => set({ activeConnectionId: id }),
});
