import { useState } from 'react';

import { Button } from '@/shared/ui/button';
import { Input } from '@/shared/ui/input';
import { TalvuLogo } from '@/shared/components/icons';
import { t } from '@/shared/i18n';
import { openExternal } from '@/shared/lib/addons';
import { MAKER_SITE } from '@/shared/lib/config';
import { useAppStore } from '@/store';

import { GithubMark, GoogleMark } from './BrandMarks';

/** The sign-in screen that stands in front of the whole window until a session exists. */
export function AuthScreen() {
  const authLoading = useAppStore((s) => s.authLoading);
  const authError = useAppStore((s) => s.authError);
  const signIn = useAppStore((s) => s.signIn);
  const signInWithOAuth = useAppStore((s) => s.signInWithOAuth);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const canSubmit = !authLoading && email !== '' && password !== '';

  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    if (email === '' || password === '' || authLoading) return;
    void signIn(email, password);
  };

  return (
    <div className="flex h-full w-full flex-col" data-testid="auth-screen">
      <div className="h-[52px] shrink-0" data-window-drag-region />
      <div className="flex flex-1 items-center justify-center overflow-auto">
        <div className="flex w-full max-w-[24rem] flex-col items-center gap-8 px-6">
          <div className="flex flex-col items-center gap-3">
            <TalvuLogo height={32} className="text-[var(--text-secondary)]" />
            <p className="text-sm text-[var(--text-tertiary)]">{t('authScreenTitle')}</p>
          </div>
          <div className="flex w-full flex-col gap-3">
            <Button variant="outline" className="w-full" disabled={authLoading} onClick={() => void signInWithOAuth('github')}>
              <GithubMark />
              {t('signInWithGithub')}
            </Button>
            <Button variant="outline" className="w-full" disabled={authLoading} onClick={() => void signInWithOAuth('google')}>
              <GoogleMark />
              {t('signInWithGoogle')}
            </Button>
          </div>
          <div className="flex w-full items-center gap-3" aria-hidden="true">
            <div className="h-px flex-1 bg-white/[0.08]" />
            <span className="text-xs text-[var(--text-tertiary)]">{t('or')}</span>
            <div className="h-px flex-1 bg-white/[0.08]" />
          </div>
          <form className="flex w-full flex-col gap-4" onSubmit={submit} noValidate>
            {/* A text field: an e-mail field would trim the blanks the user typed. */}
            <Input
              type="text"
              inputMode="email"
              name="email"
              autoComplete="email"
              placeholder={t('signInEmail')}
              value={email}
              disabled={authLoading}
              onChange={(e) => setEmail(e.target.value)}
            />
            <Input
              type="password"
              name="password"
              autoComplete="current-password"
              placeholder={t('signInPassword')}
              value={password}
              disabled={authLoading}
              onChange={(e) => setPassword(e.target.value)}
            />
            <Button type="submit" className="w-full" disabled={!canSubmit}>
              {authLoading ? '...' : t('signIn')}
            </Button>
          </form>
          {/* The line keeps its space while empty, so the column does not jump when an
              error appears. */}
          <div className="flex min-h-4 w-full justify-center">
            {authError && (
              <p role="alert" className="text-center text-xs text-red-400" data-testid="auth-error">
                {authError}
              </p>
            )}
          </div>
          <p className="text-xs text-[var(--text-tertiary)]">
            {t('authScreenCreateAccount')}{' '}
            <button
              type="button"
              className="text-tv-accent hover:underline"
              onClick={() => openExternal(`${MAKER_SITE}/signup`).catch(() => {})}
            >
              {t('authScreenCreateAccountLink')}
            </button>
          </p>
        </div>
      </div>
    </div>
  );
}
