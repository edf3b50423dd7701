// The one client of the hosted authentication and database service. Its library
// is large, so only screens loaded after sign-in import this module statically;
// the sign-in path reaches it through `supabase.ts`, which loads it on demand.
import { createClient } from '@supabase/supabase-js';

import { SUPABASE_ANON_KEY, SUPABASE_URL } from './config';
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
