// Where the native preview view belongs: the placeholder's rectangle in the page's
// CSS pixels, which the native side takes as logical pixels of the window.
import type { PreviewBounds, Viewport } from '@/shared/lib/types';

export function measure(el: Element): PreviewBounds {
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.top, width: r.width, height: r.height };
}

export function sameBounds(a: PreviewBounds | null, b: PreviewBounds | null): boolean {
  return !!a && !!b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

/** The placeholder's size per device, and its corner. */
export const VIEWPORT_SIZES: Record<Viewport, { width: string; height: string; maxHeight?: number; radius: number }> = {
  desktop: { width: '100%', height: '100%', radius: 0 },
  tablet: { width: '768px', height: '100%', maxHeight: 1024, radius: 8 },
  mobile: { width: '390px', height: '100%', maxHeight: 844, radius: 12 },
};

// Layers of the page that the native view, drawn above the whole page, would hide.
// A modal dialog covers everything; menus and popovers only where they overlap.
const DIALOG = '[role="dialog"],[role="alertdialog"]';
const FLOATING = '[data-radix-popper-content-wrapper]';

function intersects(a: DOMRect, b: PreviewBounds): boolean {
  return a.right > b.x && a.left < b.x + b.width && a.bottom > b.y && a.top < b.y + b.height;
}

/** Whether an open dialog, or a menu over `bounds`, must be seen above the view. */
export function coveredByOverlay(doc: Document, bounds: PreviewBounds | null): boolean {
  // A dialog inside a floating wrapper is a popover, judged by where it is.
  for (const el of Array.from(doc.querySelectorAll(DIALOG))) if (!el.closest(FLOATING)) return true;
  if (!bounds) return false;
  for (const el of Array.from(doc.querySelectorAll(FLOATING))) {
    // Tooltips float too, but only for a moment: they may hide under the view.
    if (el.querySelector('[role="tooltip"],[data-slot="tooltip-content"]')) continue;
    if (intersects(el.getBoundingClientRect(), bounds)) return true;
  }
  return false;
}
