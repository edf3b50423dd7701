// Everything of the page past the sign-in screen: the work area, the learning
// screens, the palette, the dialogs and every feature's subscriptions. It is a
// chunk of its own so that the first screen (the boot logo and the sign-in form)
// parses and paints without the terminal emulator, the editor and the rest; the
// root loads it as soon as that first screen is on the display.
import { useEffect, useMemo, useState } from 'react';

import { dialogs, paneOf, screenOf } from '@/app/features';
import { subscribeAppEvents } from '@/app/events';
import { workbenchMounted } from '@/app/lazyWorkbench';
import { EmptyState } from '@/components/layout/EmptyState';
import { TitleBar } from '@/components/layout/TitleBar';
import { WorkArea } from '@/components/layout/WorkArea';
import { CommandPalette, useKeyboardShortcuts } from '@/features/palette';
import { closeTab, reopenTab, spawnTab } from '@/features/terminal/lib/tabOps';
import { checkForUpdate, UpdateDialog, useUpdateChecker } from '@/features/updates';
import { LearningScreen } from '@/features/academy/components/LearningScreen';
import { closeProject, handleOpenFolder, openProject, pickFolder } from '@/features/project';
import { OPEN_UPDATE_DIALOG_EVENT } from '@/shared/lib/constants';
import type { AppMode } from '@/shared/lib/types';
import { AppOpsContext } from '@/shared/lib/appOps';
import { Toaster } from '@/shared/ui/sonner';
import { TooltipProvider } from '@/shared/ui/tooltip';
import { useAppStore } from '@/store';

export { openProject };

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

/**
 * The page's hooks run from the moment this mounts, signed in or not; its
 * screens show only once `signedIn`.
 */
export default function Workbench({ signedIn, defaultShell }: { signedIn: boolean; defaultShell: string }) {
  const [updateDialogOpen, setUpdateDialogOpen] = useState(false);
  const [shield, setShield] = useState(false);
  const appMode = useAppStore((s) => s.appMode);
  const projectPath = useAppStore((s) => s.projectPath);
  useUpdateChecker();
  useKeyboardShortcuts(TAB_OPS);
  const ops = useMemo(() => ({ defaultShell, openProject, pickFolder }), [defaultShell]);

  // After its children's effects: the notices' host is listening by now.
  useEffect(() => workbenchMounted(), []);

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

  // The notices show on the sign-in screen too.
  if (!signedIn) return <Toaster />;

  return (
    <AppOpsContext.Provider value={ops}>
      <TooltipProvider delayDuration={300}>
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
      </TooltipProvider>
      <Toaster />
    </AppOpsContext.Provider>
  );
}
