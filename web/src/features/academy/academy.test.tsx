import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell } from '@/test/fakeShell';
import { storageAdapter } from '@/shared/lib/storageAdapter';
import * as auth from '@/shared/lib/supabase';
import { useAppStore } from '@/store';

import { AuthScreen } from './components/AuthScreen';
import { getInitials } from './lib/initials';

const initial = useAppStore.getState();

beforeEach(() => useAppStore.setState(initial, true));
afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
});

describe('account actions', () => {
  it('a refused sign-in shows the service message as written', async () => {
    vi.spyOn(auth, 'signInWithEmail').mockResolvedValue({
      data: { user: null, session: null },
      error: { message: 'Invalid login credentials' },
    } as never);
    await useAppStore.getState().signIn('demo@talvu.dev', 'nope');
    expect(useAppStore.getState()).toMatchObject({
      authLoading: false,
      authError: 'Invalid login credentials',
      isAuthenticated: false,
    });
  });

  it('a session the secret store could not keep is reported, and the user stays at the form', async () => {
    const getSession = vi.spyOn(auth, 'getSession');
    vi.spyOn(auth, 'signInWithEmail').mockImplementation(async () => {
      // What the client does with the new session: it writes it through the adapter.
      installFakeShell({
        db_set_setting: () => {
          throw 'Secret store error: no answer within 10 seconds (is the keyring locked?)';
        },
      });
      await storageAdapter.setItem('sb-localhost-auth-token', '{"access_token":"a"}');
      return { data: { user: null, session: null }, error: null } as never;
    });
    await useAppStore.getState().signIn('demo@talvu.dev', 'talvu-demo');
    expect(useAppStore.getState()).toMatchObject({
      authLoading: false,
      isAuthenticated: false,
      authError:
        'Signed in, but the session could not be kept in the system keyring. Secret store error: no answer within 10 seconds (is the keyring locked?)',
    });
    expect(getSession).not.toHaveBeenCalled();
  });

  it('sign-out clears the account fields whatever the service answered', async () => {
    useAppStore.setState({ isAuthenticated: true, academyUser: { id: 'u' } as never, authError: 'x' });
    vi.spyOn(auth, 'signOut').mockRejectedValue(new Error('offline'));
    await useAppStore.getState().signOut();
    expect(useAppStore.getState()).toMatchObject({
      isAuthenticated: false,
      academyUser: null,
      academySession: null,
      authError: null,
    });
  });

  it('a failed session restore changes nothing', async () => {
    vi.spyOn(auth, 'getSession').mockRejectedValue(new Error('boom'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await useAppStore.getState().loadSession();
    expect(useAppStore.getState().isAuthenticated).toBe(false);
  });
});

describe('sign-in screen', () => {
  it('keeps the submit button disabled and ignores Enter until both fields have text', async () => {
    const signIn = vi.fn(async () => {});
    useAppStore.setState({ signIn });
    render(<AuthScreen />);
    const submit = screen.getByRole('button', { name: 'Sign In' });
    const email = screen.getByPlaceholderText('Email');
    const password = screen.getByPlaceholderText('Password');
    expect((submit as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(email, { target: { value: '  demo@talvu.dev ' } });
    fireEvent.submit(email.closest('form')!);
    expect(signIn).not.toHaveBeenCalled();
    fireEvent.change(password, { target: { value: 'pw' } });
    expect((submit as HTMLButtonElement).disabled).toBe(false);
    await act(async () => {
      fireEvent.submit(email.closest('form')!);
    });
    // Blanks around the address go as typed.
    expect(signIn).toHaveBeenCalledWith('  demo@talvu.dev ', 'pw');
  });

  it('renders the service text as text, never as markup', () => {
    useAppStore.setState({ authError: '<img src=x onerror=alert(1)>bad' });
    render(<AuthScreen />);
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toBe('<img src=x onerror=alert(1)>bad');
    expect(alert.querySelector('img')).toBeNull();
  });
});

describe('initials', () => {
  it.each([
    ['Ada Lovelace', 'a@x', 'AL'],
    ['Grace Brewster Hopper', null, 'GB'],
    [null, 'linus@x', 'L'],
    ['', '', '?'],
    [null, null, '?'],
  ])('%s / %s gives %s', (name, email, expected) => {
    expect(getInitials(name, email)).toBe(expected);
  });
});
