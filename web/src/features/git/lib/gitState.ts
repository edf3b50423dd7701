// Reading the open project's git state into the store. Reads never overlap: a
// request that comes while one runs is served by one more read after it, and an
// answer for a project that is no longer open is dropped.
import { git } from '@/shared/lib/bridge';
import { errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

let running: Promise<void> | null = null;
let again = false;

// The last read's milestones on the page's timeline (only the latest of each is
// kept), so a slow refresh can be taken apart from outside.
function mark(name: string): void {
  performance.clearMarks(name);
  performance.mark(name);
}

export function refreshGitInfo(): Promise<void> {
  if (running) {
    again = true;
    return running;
  }
  running = (async () => {
    do {
      again = false;
      const path = useAppStore.getState().projectPath;
      if (!path) return;
      try {
        mark('talvu:git-read');
        const info = await git.getInfo(path);
        mark('talvu:git-reply');
        if (useAppStore.getState().projectPath === path) useAppStore.getState().setGitInfo(info);
        mark('talvu:git-stored');
      } catch (e) {
        // The old record stays; the next change tries again.
        console.error('[GitPanel]', errorText(e));
      }
    } while (again);
  })().finally(() => {
    running = null;
  });
  return running;
}
