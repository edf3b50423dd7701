import { useCallback, useSyncExternalStore } from 'react';

// A busy machine may hand out frames rarely; the value is then followed at
// least this often, so a growing answer still visibly grows.
const FALLBACK_MS = 100;

/**
 * Follows a fast-changing value at most once per display frame: a stream of a
 * thousand tokens a second then costs one render a frame, not one a token.
 * While `enabled` is false nothing is followed (the value is read whenever the
 * component renders for another reason). `read` must give equal values for an
 * unchanged source (a string, a number), and be stable for a component's life.
 */
export function useFrameValue<T>(read: () => T, subscribe: (onChange: () => void) => () => void, enabled = true): T {
  const follow = useCallback(
    (onChange: () => void) => {
      if (!enabled) return () => {};
      let frame = 0;
      let timer: ReturnType<typeof setTimeout> | null = null;
      const cancel = () => {
        if (frame !== 0) cancelAnimationFrame(frame);
        if (timer !== null) clearTimeout(timer);
        frame = 0;
        timer = null;
      };
      const flush = () => {
        cancel();
        onChange();
      };
      const stop = subscribe(() => {
        if (frame !== 0) return;
        frame = requestAnimationFrame(flush);
        timer = setTimeout(flush, FALLBACK_MS);
      });
      return () => {
        stop();
        cancel();
      };
    },
    // `subscribe` is stable for a component's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [enabled],
  );
  return useSyncExternalStore(follow, read);
}
