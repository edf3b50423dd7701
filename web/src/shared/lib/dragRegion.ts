// Window-drag regions: a primary-button press on an element marked with
// `data-window-drag-region` (any value but "false") moves the window; the second
// press of a double press maximizes or restores it. Children of a region (its
// buttons, say) are not regions themselves.
import { windows } from './addons';

export const DRAG_REGION_ATTRIBUTE = 'data-window-drag-region';

function isRegion(el: EventTarget | null): boolean {
  if (!(el instanceof Element)) return false;
  const v = el.getAttribute(DRAG_REGION_ATTRIBUTE);
  return v !== null && v !== 'false';
}

export function onDragRegionMouseDown(e: MouseEvent): void {
  if (e.button !== 0 || e.defaultPrevented || !isRegion(e.target)) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  const call = e.detail === 2 ? windows.toggleMaximize() : windows.startDragging();
  call.catch(() => {});
}

/** Installs the handler once for the page; returns its removal. */
export function installDragRegions(doc: Document = document): () => void {
  doc.addEventListener('mousedown', onDragRegionMouseDown);
  return () => doc.removeEventListener('mousedown', onDragRegionMouseDown);
}
