// Open tabs whose file changed on disk: a clean tab shows the file's new text
// (so a later save cannot silently put back the old one); a tab with unsaved
// edits keeps them.
import { fs } from '@/shared/lib/bridge';
import { useAppStore } from '@/store';

import { flushTabContent, isTabDirty } from '../store/editorSlice';
import { getViewEntry } from './viewCache';

/** The smallest single replacement that turns `from` into `to`. */
export function minimalChange(from: string, to: string): { from: number; to: number; insert: string } | null {
  if (from === to) return null;
  let start = 0;
  const max = Math.min(from.length, to.length);
  while (start < max && from.charCodeAt(start) === to.charCodeAt(start)) start++;
  let endFrom = from.length;
  let endTo = to.length;
  while (endFrom > start && endTo > start && from.charCodeAt(endFrom - 1) === to.charCodeAt(endTo - 1)) {
    endFrom--;
    endTo--;
  }
  return { from: start, to: endFrom, insert: to.slice(start, endTo) };
}

let running: Promise<void> | null = null;
let again = false;

async function reloadOnce(): Promise<void> {
  flushTabContent();
  const clean = useAppStore.getState().editorTabs.filter((tab) => !isTabDirty(tab));
  for (const tab of clean) {
    let text: string;
    try {
      text = await fs.readFile(tab.path);
    } catch {
      continue; // gone, too large or unreadable: the tab keeps what it has
    }
    if (!useAppStore.getState().reloadTabFromDisk(tab.path, text)) continue;
    const entry = getViewEntry(tab.path);
    if (!entry) continue;
    const change = minimalChange(entry.view.state.doc.toString(), text);
    if (change) entry.view.dispatch({ changes: change });
  }
}

/** Re-reads every clean open tab; calls made while one runs are folded into one more run. */
export function reloadCleanTabs(): Promise<void> {
  if (running) {
    again = true;
    return running;
  }
  running = (async () => {
    do {
      again = false;
      await reloadOnce();
    } while (again);
  })().finally(() => {
    running = null;
  });
  return running;
}
