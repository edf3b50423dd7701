import { afterEach, describe, expect, it } from 'vitest';

import { installFakeShell, removeFakeShell } from '@/test/fakeShell';

import { REMOVED, storageAdapter } from './storageAdapter';

afterEach(() => removeFakeShell());

describe('storage adapter', () => {
  it.each([
    ['the removed marker', REMOVED],
    ['an empty value', ''],
    ['no value', null],
  ])('reads %s as no item', async (_name, value) => {
    installFakeShell({ db_get_setting: () => value });
    await expect(storageAdapter.getItem('sb-x-auth-token')).resolves.toBeNull();
  });

  it('reads a failing settings command as no item', async () => {
    installFakeShell({ db_get_setting: () => Promise.reject('no secret service') });
    await expect(storageAdapter.getItem('sb-x-auth-token')).resolves.toBeNull();
  });

  it('keeps items under "supabase_" + key, and removes by writing the marker', async () => {
    const shell = installFakeShell({ db_set_setting: () => null, db_get_setting: () => '{"a":1}' });
    await storageAdapter.setItem('sb-x-auth-token', '{"a":1}');
    await storageAdapter.removeItem('sb-x-auth-token-code-verifier');
    await expect(storageAdapter.getItem('sb-x-auth-token')).resolves.toBe('{"a":1}');
    expect(shell.calls.map((c) => c.args)).toEqual([
      { key: 'supabase_sb-x-auth-token', value: '{"a":1}' },
      { key: 'supabase_sb-x-auth-token-code-verifier', value: REMOVED },
      { key: 'supabase_sb-x-auth-token' },
    ]);
  });

  it('hides a failing write', async () => {
    installFakeShell({ db_set_setting: () => Promise.reject('locked') });
    await expect(storageAdapter.setItem('k', 'v')).resolves.toBeUndefined();
    await expect(storageAdapter.removeItem('k')).resolves.toBeUndefined();
  });
});
