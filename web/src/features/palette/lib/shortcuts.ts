// Page-wide keyboard shortcuts, matched by the key's physical position so they
// hold under any keyboard layout.

export type ShortcutAction =
  | 'save'
  | 'palette'
  | 'newTerminal'
  | 'closeTab'
  | 'reopenTab'
  | 'sidebar'
  | 'fileSearch'
  | 'settings'
  | 'preview'
  | 'relaunch'
  | 'escape'
  | { tab: number };

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

const COMMAND_KEYS: Record<string, ShortcutAction> = {
  KeyS: 'save',
  KeyK: 'palette',
  KeyT: 'newTerminal',
  KeyW: 'closeTab',
  KeyB: 'sidebar',
  KeyP: 'fileSearch',
  Comma: 'settings',
  Backslash: 'preview',
};

const SHIFTED_KEYS: Record<string, ShortcutAction> = {
  KeyT: 'reopenTab',
  KeyL: 'relaunch',
};

/** The shortcut a key press means, if any. */
export function matchShortcut(e: KeyPress): ShortcutAction | null {
  if (e.altKey) return null;
  const command = e.ctrlKey || e.metaKey;
  if (!command) return e.code === 'Escape' && !e.shiftKey ? 'escape' : null;
  if (e.shiftKey) return SHIFTED_KEYS[e.code] ?? null;
  const digit = /^Digit([1-9])$/.exec(e.code);
  if (digit) return { tab: Number(digit[1]) };
  return COMMAND_KEYS[e.code] ?? null;
}

/** Ctrl keys a terminal turns into control characters for its program; they stay with the terminal. */
export function terminalKeepsKey(e: KeyPress): boolean {
  if (!e.ctrlKey || e.altKey || e.metaKey) return false;
  if (e.shiftKey) return false;
  return /^Key[A-Z]$/.test(e.code) || e.code === 'Space' || /^Digit[3-8]$/.test(e.code) || ['BracketLeft', 'Backslash', 'BracketRight'].includes(e.code);
}

/**
 * A palette match: the letters of `query` in order in `text`, scored higher for
 * consecutive letters and letters at word starts; null when they do not all occur.
 */
export function fuzzyScore(text: string, query: string): number | null {
  const t = text.toLowerCase();
  const q = query.toLowerCase().trim();
  if (!q) return 0;
  let score = 0;
  let at = -1;
  for (const ch of q) {
    if (ch === ' ') continue;
    const found = t.indexOf(ch, at + 1);
    if (found < 0) return null;
    score += 1;
    if (found === at + 1) score += 2;
    if (found === 0 || /[\s\-_/.]/.test(t[found - 1] ?? '')) score += 3;
    at = found;
  }
  return score - at * 0.01;
}
