import { useCallback, useSyncExternalStore } from 'react';

import { frameThrottle } from '@/shared/lib/frameThrottle';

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
      const frame = frameThrottle(onChange);
      const stop = subscribe(() => frame.request());
      return () => {
        stop();
        frame.cancel();
      };
    },
    // `subscribe` is stable for a component's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [enabled],
  );
  return useSyncExternalStore(follow, read);
}
