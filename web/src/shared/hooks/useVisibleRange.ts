// Long lists (a folder of ten thousand files, a repository with thousands of
// changes) draw only the rows in sight: the scrolling element keeps the full
// height and the caller places rows [start, end) at their offsets.
import { useLayoutEffect, useState, type RefObject } from 'react';

export interface VisibleRange {
  start: number;
  end: number;
}

// Rows drawn beyond each edge, so fast scrolling does not show blank space.
const OVERSCAN_PX = 240;

/** The first index whose row ends below `y`; `offsets` holds n + 1 ascending edges. */
export function rowAt(offsets: readonly number[], y: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** The rows of `offsets` that meet the viewport [top, top + height), with overscan. */
export function rangeIn(offsets: readonly number[], top: number, height: number): VisibleRange {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  const start = rowAt(offsets, Math.max(0, top - OVERSCAN_PX));
  const end = Math.min(count, rowAt(offsets, top + height + OVERSCAN_PX) + 1);
  return { start, end };
}

/** Tracks the scroll position and height of `ref` and gives the rows in sight. */
export function useVisibleRange(ref: RefObject<HTMLElement | null>, offsets: readonly number[]): VisibleRange {
  const [view, setView] = useState({ top: 0, height: 0 });

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    // Before the first layout (and in test documents) the height reads 0; the
    // window's height is a safe upper bound until it is known.
    const measure = () =>
      setView((v) => {
        const next = { top: el.scrollTop, height: el.clientHeight || window.innerHeight };
        return v.top === next.top && v.height === next.height ? v : next;
      });
    measure();
    el.addEventListener('scroll', measure, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(el);
    return () => {
      el.removeEventListener('scroll', measure);
      observer?.disconnect();
    };
  }, [ref]);

  return rangeIn(offsets, view.top, view.height);
}

/** The edges of rows of one height: [0, h, 2h, ..., n·h]. */
export function uniformOffsets(count: number, rowHeight: number): number[] {
  const offsets = new Array<number>(count + 1);
  for (let i = 0; i <= count; i++) offsets[i] = i * rowHeight;
  return offsets;
}
