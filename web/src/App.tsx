import { useEffect, useLayoutEffect, useRef, useState, type ComponentType } from 'react';
import { flushSync } from 'react-dom';

import { firstScreenPainted, loadWorkbench, mountedWorkbench } from '@/app/lazyWorkbench';
import { runStartupSequence } from '@/app/startup';
import { AuthScreen } from '@/features/academy/components/AuthScreen';
import { TalvuLogo } from '@/shared/components/icons';
import { afterPaint } from '@/shared/lib/afterPaint';
import { getClient } from '@/shared/lib/supabase';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

type WorkbenchProps = { signedIn: boolean; defaultShell: string };

const openProject = (path: string) => mountedWorkbench().then((m) => m.openProject(path));

function SplashOverlay({ fading, signedIn, onDone }: { fading: boolean; signedIn: boolean; onDone: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  // Before the frame is drawn, so that the frame which first shows the screen
  // underneath is already the fade's first.
  useLayoutEffect(() => {
    if (!fading || !ref.current) return;
    const el = ref.current;
    // The fade runs on the element's own style, which the page's policy allows.
    if (el.style.opacity !== '0') {
      // A transition runs only from a style the element already has: the overlay
      // may be new in this frame, so its style is worked out before it changes.
      void getComputedStyle(el).opacity;
      el.style.transition = 'opacity 500ms ease';
      el.style.opacity = '0';
    }
    const done = () => onDone();
    el.addEventListener('transitionend', done, { once: true });
    const fallback = setTimeout(done, 700);
    return () => {
      el.removeEventListener('transitionend', done);
      clearTimeout(fallback);
    };
  }, [fading, onDone]);
  return (
    <div
      ref={ref}
      aria-hidden="true"
      data-testid="splash-overlay"
      className={cn('pointer-events-none fixed inset-0 z-[100] flex items-center justify-center', !signedIn && 'splash-overlay')}
    >
      <TalvuLogo height={56} className="splash-pulse relative text-[var(--text-tertiary)]" />
    </div>
  );
}

function BootLogo() {
  return (
    <div className="flex flex-1 items-center justify-center">
      <TalvuLogo height={56} className="splash-pulse text-[var(--text-tertiary)]" />
    </div>
  );
}

export function App() {
  const [appReady, setAppReady] = useState(false);
  const [defaultShell, setDefaultShell] = useState('');
  const [splashFading, setSplashFading] = useState(false);
  const [splashDone, setSplashDone] = useState(false);
  const [workbenchWanted, setWorkbenchWanted] = useState(false);
  // The signed-out first screen, the sign-in form, has been painted.
  const [formPainted, setFormPainted] = useState(false);
  // Held as state, not behind a Suspense boundary: a boundary here would also
  // catch the work area's own lazy screens and swap the whole window for the
  // fallback while one of them loads.
  const [Workbench, setWorkbench] = useState<ComponentType<WorkbenchProps> | null>(null);
  const isAuthenticated = useAppStore((s) => s.isAuthenticated);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    runStartupSequence({
      getState: useAppStore.getState,
      setState: (patch) => useAppStore.setState(patch),
      setDefaultShell,
      openProject,
      onReady: () => setAppReady(true),
    })
      .then(() => {
        document.documentElement.dataset.ready = 'true';
      })
      .catch((e) => {
        document.documentElement.dataset.ready = 'error';
        console.error('[Startup]', e);
      });
  }, []);

  // Asked for while the ready screen is committed, the next animation frame is the
  // one that draws it; the fade is rendered at once so that it starts in that frame
  // rather than a frame later. An effect run after the paint would ask for the
  // frame after it.
  useLayoutEffect(() => {
    if (!appReady) return;
    const frame = requestAnimationFrame(() => flushSync(() => setSplashFading(true)));
    return () => cancelAnimationFrame(frame);
  }, [appReady]);

  // Signed in, the work area is the first screen and is wanted at once; signed
  // out, it loads behind the sign-in form once the splash has faded from it: its
  // parse and evaluation hold up the page's frames, and the fade is what shows the
  // form.
  useEffect(() => {
    if (!appReady || workbenchWanted) return;
    if (isAuthenticated) {
      if (!formPainted) firstScreenPainted();
      setWorkbenchWanted(true);
      return;
    }
    if (formPainted) return;
    return afterPaint(() => {
      firstScreenPainted();
      setFormPainted(true);
    });
  }, [appReady, isAuthenticated, workbenchWanted, formPainted]);
  useEffect(() => {
    if (!formPainted || !splashDone || workbenchWanted) return;
    setWorkbenchWanted(true);
    // The sign-in needs the auth service's client: ready before the first click.
    getClient().catch(() => {});
  }, [formPainted, splashDone, workbenchWanted]);

  useEffect(() => {
    if (!workbenchWanted) return;
    let alive = true;
    loadWorkbench().then(
      (m) => alive && setWorkbench(() => m.default),
      (e) => console.error('[Startup] work area:', e),
    );
    return () => {
      alive = false;
    };
  }, [workbenchWanted]);

  const overlay = !splashDone && (
    <SplashOverlay fading={splashFading} signedIn={isAuthenticated} onDone={() => setSplashDone(true)} />
  );

  if (!appReady) return <BootLogo />;

  // The same three places whether signed in or not, so signing in keeps the work
  // area's subscriptions instead of making them again.
  return (
    <>
      {!isAuthenticated && <AuthScreen />}
      {Workbench ? (
        <Workbench signedIn={isAuthenticated} defaultShell={defaultShell} />
      ) : (
        isAuthenticated && <BootLogo />
      )}
      {overlay}
    </>
  );
}
