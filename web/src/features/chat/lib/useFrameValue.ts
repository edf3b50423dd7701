import { useEffect, useState } from 'react';

/**
 * Follows a fast-changing value at most once per display frame: a stream of a
 * thousand tokens a second then costs one render a frame, not one a token.
 */
export function useFrameValue<T>(read: () => T, subscribe: (onChange: () => void) => () => void): T {
  const [value, setValue] = useState(read);
  useEffect(() => {
    let frame = 0;
    const flush = () => {
      frame = 0;
      setValue(read());
    };
    const stop = subscribe(() => {
      if (frame === 0) frame = requestAnimationFrame(flush);
    });
    flush();
    return () => {
      stop();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
    // `read` and `subscribe` are stable for a component's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return value;
}
