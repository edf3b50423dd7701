import { afterEach, describe, expect, test, vi } from 'vitest';

import { FRAME_FALLBACK_MS, frameThrottle } from './frameThrottle';

describe('frame throttle', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  test('many requests make one run at the next frame; a request from the run makes the next one', () => {
    vi.useFakeTimers();
    const runs: number[] = [];
    const f = frameThrottle(() => {
      runs.push(Date.now());
      if (runs.length === 1) f.request();
    });
    for (let i = 0; i < 5; i++) f.request();
    expect(runs).toHaveLength(0);
    expect(f.pending).toBe(true);
    vi.advanceTimersToNextFrame();
    expect(runs).toHaveLength(1);
    // Asked again while running: one more frame, then quiet.
    vi.advanceTimersToNextFrame();
    expect(runs).toHaveLength(2);
    expect(runs[1]).toBeGreaterThan(runs[0]);
    vi.advanceTimersByTime(FRAME_FALLBACK_MS * 3);
    expect(runs).toHaveLength(2);
    expect(f.pending).toBe(false);
  });

  test('without frames it runs after the fallback; flush runs now, cancel forgets, each at most once', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const frames = vi.spyOn(window, 'requestAnimationFrame').mockReturnValue(7);
    const cancelled = vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => {});
    let runs = 0;
    const f = frameThrottle(() => runs++);
    f.request();
    f.request();
    expect(frames).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(FRAME_FALLBACK_MS - 1);
    expect(runs).toBe(0);
    vi.advanceTimersByTime(1);
    expect(runs).toBe(1);
    expect(cancelled).toHaveBeenCalledWith(7);

    f.request();
    f.flush();
    f.flush();
    expect(runs).toBe(2);
    vi.advanceTimersByTime(FRAME_FALLBACK_MS * 2);
    expect(runs).toBe(2);

    f.request();
    f.cancel();
    f.flush();
    vi.advanceTimersByTime(FRAME_FALLBACK_MS * 2);
    expect(runs).toBe(2);
  });

  test('with an interval and leading runs: at once after a quiet spell, else when the interval is up', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const frames = vi.spyOn(window, 'requestAnimationFrame');
    let interval = 30;
    const runs: number[] = [];
    const f = frameThrottle(() => runs.push(Date.now()), {
      interval: () => interval,
      leading: true,
      now: () => Date.now(),
    });
    const start = Date.now();
    f.request();
    expect(runs).toEqual([start]);
    vi.advanceTimersByTime(10);
    f.request();
    f.request();
    vi.advanceTimersByTime(19);
    expect(runs).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(runs).toEqual([start, start + 30]);
    // The interval is read at each request.
    interval = 250;
    f.request();
    vi.advanceTimersByTime(249);
    expect(runs).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(runs).toEqual([start, start + 30, start + 280]);
    // Quiet for longer than the interval: at once again, never waiting for a frame.
    vi.advanceTimersByTime(1000);
    f.request();
    expect(runs).toEqual([start, start + 30, start + 280, start + 1280]);
    expect(frames).not.toHaveBeenCalled();
  });
});
