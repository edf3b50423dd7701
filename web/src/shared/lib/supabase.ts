// The one client of the hosted authentication and database service.
import { createClient, type Provider, type Session, type User } from '@supabase/supabase-js';

import { MAKER_SITE, SUPABASE_ANON_KEY, SUPABASE_URL } from './config';
import { storageAdapter } from './storageAdapter';

export const supabase = createClient(SUPABASE_URL, SUPABASE_ANON_KEY, {
  auth: {
    storage: storageAdapter,
    persistSession: true,
    autoRefreshToken: true,
    detectSessionInUrl: false,
    // Provider sign-in sends a code challenge and keeps the verifier through
    // the storage adapter.
    flowType: 'pkce',
  },
});

/** The client's storage key: "sb-" + the project ref (first label of the host) + "-auth-token". */
export function storageKey(url: string = SUPABASE_URL): string {
  return `sb-${new URL(url).hostname.split('.')[0]}-auth-token`;
}

export async function getSession(): Promise<{ session: Session | null; user: User | null }> {
  const { data, error } = await supabase.auth.getSession();
  if (error) throw error;
  return { session: data.session, user: data.session?.user ?? null };
}

export function signInWithEmail(email: string, password: string) {
  return supabase.auth.signInWithPassword({ email, password });
}

/** The provider sign-in address, without leaving the page. */
export async function signInWithOAuth(provider: Extract<Provider, 'github' | 'google'>) {
  return supabase.auth.signInWithOAuth({
    provider,
    options: {
      redirectTo: `${MAKER_SITE}/auth/desktop-callback`,
      skipBrowserRedirect: true,
      queryParams: { flow_type: 'pkce' },
    },
  });
}

/**
 * Ends the session at the service, then writes the removed marker over the
 * stored items whatever the service answered: a sign-out must hold even when
 * the service cannot be reached.
 */
export async function signOut(): Promise<void> {
  try {
    await supabase.auth.signOut();
  } catch {
    // Cleared below all the same.
  }
  const key = storageKey();
  await Promise.all([
    storageAdapter.removeItem(key),
    storageAdapter.removeItem(`${key}-code-verifier`),
    storageAdapter.removeItem(`${key}-user`),
  ]);
}
