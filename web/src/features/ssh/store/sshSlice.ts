import { ssh } from '@/shared/lib/bridge';
import type { ActiveForward, SavedSshConnection, SshActiveConnection, SshConnectionConfig } from '@/shared/lib/types';
import { errorText } from '@/shared/lib/utils';
import type { SliceCreator } from '@/store/types';

export interface PasswordPromptInfo {
  username: string;
  host: string;
  port: number;
  authMethod: string;
  /** Answers the waiting request; the password itself is never kept here. */
  resolve: (password: string | null) => void;
}

export interface SshSlice {
  activeConnectionId: string | null;
  activeConnections: SshActiveConnection[];
  savedConnections: SavedSshConnection[];
  activeForwards: ActiveForward[];
  sshConnecting: boolean;
  sshError: string | null;
  passwordPrompt: PasswordPromptInfo | null;
  sshConnect: (config: SshConnectionConfig, password?: string | null) => Promise<SshActiveConnection>;
  sshDisconnect: (id: string) => Promise<void>;
  sshSetActive: (id: string | null) => void;
  sshLoadSaved: () => Promise<void>;
  sshSaveConnection: (config: SshConnectionConfig) => Promise<void>;
  sshDeleteSaved: (id: string) => Promise<void>;
  sshRefreshConnections: () => Promise<void>;
  sshPromptPassword: (config: SshConnectionConfig) => Promise<string | null>;
  sshResolvePassword: (password: string | null) => void;
  sshStartForward: (
    connectionId: string,
    localPort: number,
    remotePort: number,
    remoteHost?: string | null,
  ) => Promise<void>;
  sshStopForward: (forwardId: string) => Promise<void>;
  sshRefreshForwards: () => Promise<void>;
}

export const PASSWORD_PROMPT_TIMEOUT_MS = 300_000;

// The pending prompt's timer lives beside the store, like the request it guards.
let promptTimer: ReturnType<typeof setTimeout> | null = null;

export const createSshSlice: SliceCreator<SshSlice> = (set, get) => ({
  activeConnectionId: null,
  activeConnections: [],
  savedConnections: [],
  activeForwards: [],
  sshConnecting: false,
  sshError: null,
  passwordPrompt: null,

  sshConnect: async (config, password) => {
    set({ sshConnecting: true, sshError: null });
    try {
      const conn = await ssh.connect(config, password ?? null);
      set((s) => ({
        activeConnections: [...s.activeConnections.filter((c) => c.id !== conn.id), conn],
        activeConnectionId: conn.id,
        sshConnecting: false,
      }));
      return conn;
    } catch (e) {
      set({ sshError: errorText(e), sshConnecting: false });
      throw e;
    }
  },

  sshDisconnect: async (id) => {
    // Its remote shells end with it: their tabs show the exit instead of a dead prompt.
    for (const tab of get().tabs) if (tab.connectionId === id) ssh.closeTerminal(tab.id).catch(() => {});
    try {
      await ssh.disconnect(id);
    } catch {
      // gone already: it still leaves the lists
    }
    set((s) => ({
      activeConnections: s.activeConnections.filter((c) => c.id !== id),
      activeConnectionId: s.activeConnectionId === id ? null : s.activeConnectionId,
    }));
  },

  sshSetActive: (id) => set({ activeConnectionId: id }),

  sshLoadSaved: async () => {
    try {
      set({ savedConnections: await ssh.savedConnections.list() });
    } catch (e) {
      console.error('[SSH] load saved:', errorText(e));
    }
  },

  sshSaveConnection: async (config) => {
    await ssh.savedConnections.save(config);
    await get().sshLoadSaved();
  },

  sshDeleteSaved: async (id) => {
    await ssh.savedConnections.delete(id);
    set((s) => ({ savedConnections: s.savedConnections.filter((c) => c.id !== id) }));
  },

  sshRefreshConnections: async () => {
    try {
      set({ activeConnections: await ssh.listConnections() });
    } catch (e) {
      console.error('[SSH] refresh connections:', errorText(e));
    }
  },

  sshPromptPassword: (config) => {
    get().passwordPrompt?.resolve(null);
    return new Promise<string | null>((resolve) => {
      if (promptTimer) clearTimeout(promptTimer);
      const answer = (password: string | null) => {
        if (promptTimer) clearTimeout(promptTimer);
        promptTimer = null;
        resolve(password);
      };
      set({
        passwordPrompt: {
          username: config.username,
          host: config.host,
          port: config.port,
          authMethod: config.authMethod,
          resolve: answer,
        },
      });
      promptTimer = setTimeout(() => get().sshResolvePassword(null), PASSWORD_PROMPT_TIMEOUT_MS);
    });
  },

  sshResolvePassword: (password) => {
    const prompt = get().passwordPrompt;
    set({ passwordPrompt: null });
    prompt?.resolve(password);
  },

  sshStartForward: async (connectionId, localPort, remotePort, remoteHost) => {
    await ssh.startForward(connectionId, localPort, remotePort, remoteHost ?? null);
    await get().sshRefreshForwards();
  },

  sshStopForward: async (forwardId) => {
    await ssh.stopForward(forwardId);
    set((s) => ({ activeForwards: s.activeForwards.filter((f) => f.id !== forwardId) }));
  },

  sshRefreshForwards: async () => {
    try {
      set({ activeForwards: await ssh.listForwards() });
    } catch (e) {
      console.error('[SSH] refresh forwards:', errorText(e));
    }
  },
});
