// No editor library here: the store imports this too.

/**
 * Runs `fn` once, in a task after the next frame has been painted; a hidden page
 * paints no frames, so it runs after `fallbackMs` at the latest.
 */
export function afterPaint(fn: () => void, fallbackMs = 100): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    fn();
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(run, 0));
  setTimeout(run, fallbackMs);
}
