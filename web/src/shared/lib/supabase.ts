// Sign-in, session and sign-out through the hosted authentication service. The
// service's client is loaded on first use: a page without a stored session shows
// its sign-in form without parsing it.
import type { Provider, Session, SupabaseClient, User } from '@supabase/supabase-js';

import { MAKER_SITE, SUPABASE_URL } from './config';
import { storageAdapter } from './storageAdapter';

let client: Promise<SupabaseClient> | null = null;

/** The service's client, created once. */
export function getClient(): Promise<SupabaseClient> {
  client ??= import('./supabaseClient').then((m) => m.supabase);
  return client;
}

/** The client's storage key: "sb-" + the project ref (first label of the host) + "-auth-token". */
export function storageKey(url: string = SUPABASE_URL): string {
  return `sb-${new URL(url).hostname.split('.')[0]}-auth-token`;
}

export async function getSession(): Promise<{ session: Session | null; user: User | null }> {
  // Nothing stored means no session; the client would read the same item and
  // say so, after loading.
  if (client === null && (await storageAdapter.getItem(storageKey())) === null) return { session: null, user: null };
  const supabase = await getClient();
  const { data, error } = await supabase.auth.getSession();
  if (error) throw error;
  return { session: data.session, user: data.session?.user ?? null };
}

export async function signInWithEmail(email: string, password: string) {
  return (await getClient()).auth.signInWithPassword({ email, password });
}

/** The provider sign-in address, without leaving the page. */
export async function signInWithOAuth(provider: Extract<Provider, 'github' | 'google'>) {
  return (await getClient()).auth.signInWithOAuth({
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
    await (await getClient()).auth.signOut();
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
