// A busy machine may hand out frames rarely, and a hidden page none; what is
// queued is then handed on at least this often.
const FALLBACK_MS = 100;

export interface FrameQueue<T> {
  push(item: T): void;
  /** Hands on what is queued now, as when leaving. */
  flush(): void;
}

/**
 * Collects items and hands them on at most once per display frame: a page that
 * logs thousands of lines a second then costs one store change and one render a
 * frame, not one per burst. Only the last `keep` items are held, since no more are
 * kept downstream either.
 */
export function frameQueue<T>(deliver: (items: T[]) => void, keep: number): FrameQueue<T> {
  let pending: T[] = [];
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    if (frame !== 0) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = 0;
    timer = null;
    if (pending.length === 0) return;
    const items = pending.length > keep ? pending.slice(-keep) : pending;
    pending = [];
    deliver(items);
  };
  return {
    push(item) {
      pending.push(item);
      // Trimmed in steps, so a long burst copies rarely.
      if (pending.length >= 2 * keep) pending = pending.slice(-keep);
      if (timer !== null) return;
      if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(flush);
      timer = setTimeout(flush, FALLBACK_MS);
    },
    flush,
  };
}
