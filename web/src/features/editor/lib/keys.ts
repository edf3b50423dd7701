// Key matching for the editor's shortcuts: by physical key, so they work under
// any keyboard layout; Ctrl or Meta is the command modifier.

export function isModKey(e: KeyboardEvent, code: string, { shift = false, alt = false } = {}): boolean {
  return (e.ctrlKey || e.metaKey) && e.code === code && e.shiftKey === shift && e.altKey === alt;
}

/** Whether the focus is where typed text goes: a text field, a list or the editor's text. */
export function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const tag = target.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return target.closest('.cm-content') !== null || (target as HTMLElement).isContentEditable;
}
