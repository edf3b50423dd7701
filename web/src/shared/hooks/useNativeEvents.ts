import { useEffect, useRef } from 'react';

import { listen, type Unlisten } from '@/shared/lib/bridge';
import type { NativeEventName } from '@/shared/lib/events';

/**
 * Calls `handler` at each of the native `events` while the component is in the
 * page (and `enabled`); the subscriptions end when it leaves or `enabled` turns false.
 */
export function useNativeEvents(events: readonly NativeEventName[], handler: () => void, enabled = true): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;
  const key = events.join('\n');

  useEffect(() => {
    if (!enabled) return;
    let alive = true;
    const stops: Unlisten[] = [];
    for (const event of key.split('\n')) {
      listen(event as NativeEventName, () => handlerRef.current()).then(
        (stop) => (alive ? stops.push(stop) : stop()),
        (e) => console.error('[Events]', event, e),
      );
    }
    return () => {
      alive = false;
      stops.forEach((stop) => stop());
    };
  }, [key, enabled]);
}
