import type { Session, User } from '@supabase/supabase-js';

import { t } from '@/shared/i18n';
import { openExternal } from '@/shared/lib/addons';
import { takeStoreFailure } from '@/shared/lib/storageAdapter';
import * as auth from '@/shared/lib/supabase';
import type { AppMode } from '@/shared/lib/types';
import { errorText } from '@/shared/lib/utils';
import type { SliceCreator } from '@/store/types';

export interface AcademySlice {
  appMode: AppMode;
  academyUser: User | null;
  academySession: Session | null;
  isAuthenticated: boolean;
  authLoading: boolean;
  authError: string | null;
  setAppMode: (mode: AppMode) => void;
  signIn: (email: string, password: string) => Promise<void>;
  signInWithOAuth: (provider: 'github' | 'google') => Promise<void>;
  signOut: () => Promise<void>;
  loadSession: () => Promise<void>;
}

export const createAcademySlice: SliceCreator<AcademySlice> = (set) => ({
  appMode: 'developer',
  academyUser: null,
  academySession: null,
  isAuthenticated: false,
  authLoading: false,
  authError: null,
  setAppMode: (mode) => set({ appMode: mode }),
  signIn: async (email, password) => {
    set({ authLoading: true, authError: null });
    takeStoreFailure();
    try {
      const { error } = await auth.signInWithEmail(email, password);
      if (error) {
        set({ authLoading: false, authError: error.message });
        return;
      }
      // The service said yes but the session could not be kept: without this the
      // form would simply come back with no word of why.
      const failure = takeStoreFailure();
      if (failure !== null) {
        set({ authLoading: false, authError: `${t('sessionNotKept')} ${failure}` });
        return;
      }
      const { session, user } = await auth.getSession();
      set({ academyUser: user, academySession: session, isAuthenticated: session !== null, authLoading: false });
    } catch (e) {
      set({ authLoading: false, authError: errorText(e) });
    }
  },
  signInWithOAuth: async (provider) => {
    set({ authLoading: true, authError: null });
    try {
      const { data, error } = await auth.signInWithOAuth(provider);
      if (error) {
        set({ authLoading: false, authError: error.message });
        return;
      }
      if (data?.url) await openExternal(data.url);
      set({ authLoading: false });
    } catch (e) {
      set({ authLoading: false, authError: errorText(e) });
    }
  },
  signOut: async () => {
    try {
      await auth.signOut();
    } catch {
      // The account fields are cleared whatever the service answered.
    }
    set({ academyUser: null, academySession: null, isAuthenticated: false, authError: null });
  },
  loadSession: async () => {
    try {
      const { session, user } = await auth.getSession();
      set({ academyUser: user, academySession: session, isAuthenticated: session !== null });
    } catch (e) {
      console.error('[Auth] loadSession:', errorText(e));
    }
  },
});
