import { frameThrottle } from '@/shared/lib/frameThrottle';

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
  const handOn = () => {
    if (pending.length === 0) return;
    const items = pending.length > keep ? pending.slice(-keep) : pending;
    pending = [];
    deliver(items);
  };
  const frame = frameThrottle(handOn);
  return {
    push(item) {
      pending.push(item);
      // Trimmed in steps, so a long burst copies rarely.
      if (pending.length >= 2 * keep) pending = pending.slice(-keep);
      frame.request();
    },
    // Every push asks for a run, so what waits is handed on by running it now.
    flush: () => frame.flush(),
  };
}
