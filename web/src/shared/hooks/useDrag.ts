import { useCallback, useEffect, useRef, useState } from 'react';

import { SPLIT_MAX, SPLIT_MIN } from '@/shared/lib/constants';
import { clamp } from '@/shared/lib/utils';

type Axis = 'x' | 'y';

/**
 * A pointer drag that starts on a grab handle and follows the mouse anywhere in
 * the page until the button is released. While it runs the body shows the resize
 * cursor and text selection is off; both are restored at the end.
 */
export function usePointerDrag(
  axis: Axis,
  onMove: (e: MouseEvent) => void,
  hooks: { onStart?: (e: React.MouseEvent) => void; onEnd?: () => void } = {},
) {
  const [dragging, setDragging] = useState(false);
  const moveRef = useRef(onMove);
  moveRef.current = onMove;
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;

  const start = useCallback((e: React.MouseEvent) => {
    e.preventDefault();
    hooksRef.current.onStart?.(e);
    setDragging(true);
  }, []);

  useEffect(() => {
    if (!dragging) return;
    const body = document.body;
    const prevCursor = body.style.cursor;
    const prevSelect = body.style.userSelect;
    body.style.cursor = axis === 'x' ? 'col-resize' : 'row-resize';
    body.style.userSelect = 'none';
    const move = (e: MouseEvent) => moveRef.current(e);
    const up = () => setDragging(false);
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
    return () => {
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
      body.style.cursor = prevCursor;
      body.style.userSelect = prevSelect;
      hooksRef.current.onEnd?.();
    };
  }, [dragging, axis]);

  return { dragging, start };
}

type DragHooks = { onStart?: () => void; onEnd?: () => void };

/** A splitter that sets the share of `container` before the pointer along `axis`, kept within the split limits. */
function useRatioDrag(
  axis: Axis,
  container: React.RefObject<HTMLElement | null>,
  onRatio: (ratio: number) => void,
  hooks: DragHooks,
) {
  return usePointerDrag(
    axis,
    (e) => {
      const rect = container.current?.getBoundingClientRect();
      if (!rect) return;
      const [offset, size] = axis === 'x' ? [e.clientX - rect.left, rect.width] : [e.clientY - rect.top, rect.height];
      if (size > 0) onRatio(clamp(offset / size, SPLIT_MIN, SPLIT_MAX));
    },
    hooks,
  );
}

/** The preview splitter: the left column's share of the work panes. */
export function useSplitDrag(
  container: React.RefObject<HTMLElement | null>,
  onRatio: (ratio: number) => void,
  hooks: DragHooks = {},
) {
  return useRatioDrag('x', container, onRatio, hooks);
}

/** The editor/terminal splitter: the editor's share of the left column. */
export function useVerticalSplit(
  container: React.RefObject<HTMLElement | null>,
  onRatio: (ratio: number) => void,
  hooks: DragHooks = {},
) {
  return useRatioDrag('y', container, onRatio, hooks);
}
