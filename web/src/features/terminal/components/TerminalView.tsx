import { useEffect, useRef } from 'react';

import { cn } from '@/shared/lib/utils';

import { attachSession, detachSession, fitAndReport, focusSession, setSessionShown } from '../lib/sessions';

// The tab that last took the keyboard on being shown.
let focusedTab: string | null = null;

// The shown tab takes the keyboard, so that typing right after opening a project or
// choosing a tab reaches the shell; but never from an open dialog or from a field
// the user is typing in elsewhere (the editor, the mentor chat).
function mayTakeFocus(): boolean {
  if (document.querySelector('[role="dialog"], [role="alertdialog"]')) return false;
  const el = document.activeElement as HTMLElement | null;
  if (!el || el === document.body || el.closest('[data-pane="terminal"]')) return true;
  const editable = el.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName);
  return !editable;
}

/** Shows one tab's emulator; the emulator itself outlives this view. */
export function TerminalView({ id, active }: { id: string; active: boolean }) {
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const container = ref.current;
    if (!container) return;
    attachSession(id, container);
    return () => detachSession(id, container);
  }, [id]);

  useEffect(() => {
    const container = ref.current;
    setSessionShown(id, active);
    if (!active || !container) return;
    const frame = requestAnimationFrame(() => {
      fitAndReport(id);
      // Only when this tab has just become the shown one: a view drawn again for the
      // same tab (a layout change) leaves the keyboard where the user put it.
      if (focusedTab !== id && mayTakeFocus()) {
        focusedTab = id;
        focusSession(id);
      }
    });
    // Every observed size change is fitted and reported at once.
    const observer = new ResizeObserver(() => fitAndReport(id));
    observer.observe(container);
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
    };
  }, [id, active]);

  return (
    <div
      className={cn(
        'terminal-view absolute inset-0 px-1 py-2 transition-opacity duration-150',
        active ? 'z-10 opacity-100' : 'pointer-events-none invisible z-0 opacity-0',
      )}
      data-terminal-id={id}
      data-active={active ? 'true' : 'false'}
    >
      <div ref={ref} className="h-full w-full" />
    </div>
  );
}
