import { FRAME_FALLBACK_MS } from './frameThrottle';

/**
 * Runs `fn` once, in a task after the next frame has been painted; a hidden page
 * paints no frames, so it runs after `fallbackMs` at the latest. Returns what
 * forgets the run.
 */
export function afterPaint(fn: () => void, fallbackMs = FRAME_FALLBACK_MS): () => void {
  let done = false;
  let frame = 0;
  let task: ReturnType<typeof setTimeout> | null = null;
  const run = () => {
    if (done) return;
    done = true;
    fn();
  };
  if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(() => (task = setTimeout(run, 0)));
  const fallback = setTimeout(run, fallbackMs);
  return () => {
    done = true;
    if (frame !== 0 && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(frame);
    if (task !== null) clearTimeout(task);
    clearTimeout(fallback);
  };
}
