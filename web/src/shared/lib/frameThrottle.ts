// A busy machine may hand out display frames rarely, and a hidden page none at
// all; work waiting for a frame then runs at the latest this long after it was due.
export const FRAME_FALLBACK_MS = 100;

export interface FrameThrottleOptions {
  /**
   * Least time between the starts of two runs, read at each request; a frame or
   * more. A run asked for sooner than that after the last one happens when the time
   * is up, without waiting for a frame: that wait is a frame's already.
   */
  interval?: () => number;
  /** A request made while a run is allowed runs at once instead of at the next frame. */
  leading?: boolean;
  fallbackMs?: number;
  /** Milliseconds of a monotonic clock. */
  now?: () => number;
}

export interface FrameThrottle {
  /** Asks for a run; several requests before it happens make one run. */
  request(): void;
  /** Runs now when a run was asked for and has not happened yet. */
  flush(): void;
  /** Forgets a run that was asked for. */
  cancel(): void;
  readonly pending: boolean;
}

/**
 * Runs `run` at most once per display frame, however often it is asked for: a
 * flood of events then costs one store change, one render or one emulator write a
 * frame, not one per event. A run happens at the first animation frame after it
 * was asked for, or `fallbackMs` later when no frame came.
 */
export function frameThrottle(run: () => void, options: FrameThrottleOptions = {}): FrameThrottle {
  const fallbackMs = options.fallbackMs ?? FRAME_FALLBACK_MS;
  const now = options.now ?? (() => performance.now());
  let lastRun = -Infinity;
  let pending = false;
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const clear = () => {
    if (frame !== 0 && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = 0;
    timer = null;
  };
  const fire = () => {
    clear();
    if (!pending) return;
    pending = false;
    lastRun = now();
    run();
  };

  return {
    request() {
      if (pending) return;
      pending = true;
      const wait = Math.max(0, lastRun + (options.interval?.() ?? 0) - now());
      if (options.leading && wait === 0) {
        fire();
        return;
      }
      if (wait > 0) {
        timer = setTimeout(fire, wait);
        return;
      }
      if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(fire);
      timer = setTimeout(fire, fallbackMs);
    },
    flush() {
      if (pending) fire();
    },
    cancel() {
      pending = false;
      clear();
    },
    get pending() {
      return pending;
    },
  };
}
