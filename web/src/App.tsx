import { useEffect, useMemo, useRef, useState } from 'react';

import { dialogs, paneOf, screenOf } from '@/app/features';
import { closeProject, handleOpenFolder, pickFolder } from '@/app/projectOps';
import { subscribeAppEvents } from '@/app/events';
import { openProject } from '@/app/projectOps';
import { runStartupSequence } from '@/app/startup';
import { EmptyState } from '@/components/layout/EmptyState';
import { TitleBar } from '@/components/layout/TitleBar';
import { WorkArea } from '@/components/layout/WorkArea';
import { AuthScreen } from '@/features/academy/components/AuthScreen';
import { CommandPalette, useKeyboardShortcuts } from '@/features/palette';
import { closeTab, reopenTab, spawnTab } from '@/features/terminal/lib/tabOps';
import { checkForUpdate, UpdateDialog, useUpdateChecker } from '@/features/updates';
import { LearningScreen } from '@/features/academy/components/LearningScreen';
import { TalvuLogo } from '@/shared/components/icons';
import { OPEN_UPDATE_DIALOG_EVENT } from '@/shared/lib/constants';
import type { AppMode } from '@/shared/lib/types';
import { AppOpsContext } from '@/shared/lib/appOps';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

function SplashOverlay({ fading, signedIn, onDone }: { fading: boolean; signedIn: boolean; onDone: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!fading || !ref.current) return;
    const el = ref.current;
    // The fade runs on the element's own style, which the page's policy allows.
    el.style.transition = 'opacity 500ms ease';
    el.style.opacity = '0';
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

// Until onboarding is complete its feature (when there is one) stands where the
// empty state would.
function NoProject() {
  const onboardingComplete = useAppStore((s) => s.onboardingComplete);
  const Onboarding = paneOf('onboarding');
  if (Onboarding && !onboardingComplete) return <Onboarding />;
  return <EmptyState onOpenFolder={() => void handleOpenFolder()} />;
}

function ModeScreen({ mode }: { mode: Exclude<AppMode, 'developer'> }) {
  const Screen = screenOf(mode);
  return Screen ? <Screen /> : <LearningScreen mode={mode} />;
}

const StatusBar = paneOf('statusBar');

const TAB_OPS = { spawnTab, closeTab, reopenTab };

export function App() {
  const [appReady, setAppReady] = useState(false);
  const [defaultShell, setDefaultShell] = useState('');
  const [updateDialogOpen, setUpdateDialogOpen] = useState(false);
  const [splashFading, setSplashFading] = useState(false);
  const [splashDone, setSplashDone] = useState(false);
  const [shield, setShield] = useState(false);
  const isAuthenticated = useAppStore((s) => s.isAuthenticated);
  const appMode = useAppStore((s) => s.appMode);
  const projectPath = useAppStore((s) => s.projectPath);
  const started = useRef(false);
  useUpdateChecker();
  useKeyboardShortcuts(TAB_OPS);
  const ops = useMemo(() => ({ defaultShell, openProject, pickFolder }), [defaultShell]);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let alive = true;
    subscribeAppEvents({
      openSettings: () => useAppStore.getState().setSettingsOpen(true),
      checkForUpdates: () => {
        void checkForUpdate();
        setUpdateDialogOpen(true);
      },
    }).then((unlisten) => {
      if (alive) stop = unlisten;
      else unlisten();
    });
    const openUpdate = () => setUpdateDialogOpen(true);
    window.addEventListener(OPEN_UPDATE_DIALOG_EVENT, openUpdate);
    return () => {
      alive = false;
      stop?.();
      window.removeEventListener(OPEN_UPDATE_DIALOG_EVENT, openUpdate);
    };
  }, []);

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

  useEffect(() => {
    if (!appReady) return;
    const frame = requestAnimationFrame(() => setSplashFading(true));
    return () => cancelAnimationFrame(frame);
  }, [appReady]);

  const overlay = !splashDone && (
    <SplashOverlay fading={splashFading} signedIn={isAuthenticated} onDone={() => setSplashDone(true)} />
  );

  if (!appReady) {
    return (
      <div className="flex flex-1 items-center justify-center">
        <TalvuLogo height={56} className="splash-pulse text-[var(--text-tertiary)]" />
      </div>
    );
  }

  if (!isAuthenticated) {
    return (
      <>
        <AuthScreen />
        {overlay}
      </>
    );
  }

  return (
    <AppOpsContext.Provider value={ops}>
      <TitleBar onOpenBugReport={() => useAppStore.getState().setBugReportOpen(true)} />
      <main className="relative flex min-h-0 flex-1 overflow-hidden" data-testid="main-layout" data-mode={appMode}>
        {shield && <div className="absolute inset-0 z-50" data-testid="drag-shield" />}
        {appMode === 'developer' ? (
          projectPath ? (
            <WorkArea onShield={setShield} />
          ) : (
            <NoProject />
          )
        ) : (
          <ModeScreen mode={appMode} />
        )}
      </main>
      {appMode === 'developer' && projectPath && StatusBar && <StatusBar />}
      <UpdateDialog open={updateDialogOpen} onOpenChange={setUpdateDialogOpen} />
      <CommandPalette
        onSpawnTab={(command, label) => void spawnTab(command, label)}
        onOpenFolder={() => void handleOpenFolder()}
        onCloseProject={closeProject}
      />
      {dialogs().map(({ key, Dialog }) => (
        <Dialog key={key} />
      ))}
      {overlay}
    </AppOpsContext.Provider>
  );
}
