import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { ACK_BATCH, ACK_DELAY_MS, ECHO_WINDOW_MS, OutputPump, type Pace } from './outputPump';

// An emulator that finishes a write only when told to.
function fakeEmulator(chunk = 8) {
  const writes: Array<{ data: string; done: () => void }> = [];
  const acks: number[] = [];
  const taken: string[] = [];
  const pump = new OutputPump(
    {
      write: (data, done) => writes.push({ data, done }),
      acknowledge: (n) => acks.push(n),
      taken: (p) => taken.push(p),
    },
    chunk,
  );
  let finished = 0;
  // Finishes every write, including those the finished ones lead to.
  const finishAll = () => {
    while (finished < writes.length) writes[finished++].done();
  };
  return { pump, writes, acks, taken, finishAll, acked: () => acks.reduce((a, b) => a + b, 0) };
}

describe('output pump', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test('one write in flight; what arrives meanwhile goes in the next, in pieces of at most the chunk', () => {
    const e = fakeEmulator(8);
    e.pump.push('ab');
    e.pump.push('cdefghijkl');
    e.pump.push('mn');
    expect(e.writes.map((w) => w.data)).toEqual(['ab']);
    e.writes[0].done();
    expect(e.writes.map((w) => w.data)).toEqual(['ab', 'cdefghij']);
    e.writes[1].done();
    expect(e.writes.map((w) => w.data)).toEqual(['ab', 'cdefghij', 'klmn']);
    e.writes[2].done();
    expect(e.taken.join('')).toBe('abcdefghijklmn');

    // A surrogate pair across the chunk boundary is not split.
    const s = fakeEmulator(4);
    s.pump.push('x');
    s.pump.push('abc😀de');
    s.finishAll();
    expect(s.writes.map((w) => w.data)).toEqual(['x', 'abc', '😀de']);
  });

  test('acknowledges what was taken in: small amounts after a moment, a batch at once', () => {
    const e = fakeEmulator(ACK_BATCH * 2);
    e.pump.push('x'.repeat(10));
    e.finishAll();
    expect(e.acks).toEqual([]);
    vi.advanceTimersByTime(ACK_DELAY_MS);
    expect(e.acks).toEqual([10]);
    e.pump.push('y'.repeat(ACK_BATCH));
    e.finishAll();
    expect(e.acks).toEqual([10, ACK_BATCH]);
    // Nothing is acknowledged before the emulator has processed it.
    e.pump.push('z'.repeat(ACK_BATCH));
    vi.advanceTimersByTime(ACK_DELAY_MS * 10);
    expect(e.acked()).toBe(10 + ACK_BATCH);
  });

  test('output held before the emulator existed is written but not acknowledged twice', () => {
    const e = fakeEmulator(4);
    e.pump.push('early!', true);
    e.pump.push('later');
    e.finishAll();
    vi.advanceTimersByTime(ACK_DELAY_MS);
    expect(e.writes.map((w) => w.data)).toEqual(['earl', 'y!la', 'ter']);
    expect(e.acked()).toBe('later'.length);
  });

  test('the end line follows everything queued, unacknowledged', () => {
    const e = fakeEmulator(8);
    e.pump.push('last words');
    e.pump.end('[exit]');
    e.writes[0].done();
    expect(e.writes.map((w) => w.data)).toEqual(['last wor', 'ds']);
    e.writes[1].done();
    expect(e.writes.map((w) => w.data)).toEqual(['last wor', 'ds', '[exit]']);
    vi.advanceTimersByTime(ACK_DELAY_MS);
    expect(e.acked()).toBe(10);
  });

  test('after dispose nothing is written or acknowledged', () => {
    const e = fakeEmulator(8);
    e.pump.push('abc');
    e.pump.dispose();
    e.writes[0].done();
    e.pump.push('def');
    e.pump.end('[exit]');
    vi.advanceTimersByTime(ACK_DELAY_MS);
    expect(e.writes.map((w) => w.data)).toEqual(['abc']);
    expect(e.acks).toEqual([]);
  });

  // A paced emulator on the fake clock: finishes each write at once.
  function pacedEmulator(pace: Pace) {
    const writes: Array<{ data: string; at: number }> = [];
    const acks: number[] = [];
    let current = pace;
    const pump = new OutputPump({
      write: (data, done) => {
        writes.push({ data, at: Date.now() });
        done();
      },
      acknowledge: (n) => acks.push(n),
      pace: () => current,
      now: () => Date.now(),
    });
    return {
      pump,
      writes,
      acked: () => acks.reduce((a, b) => a + b, 0),
      setPace: (p: Pace) => (current = p),
    };
  }

  test('a flood is written at most once per frame, all that waited in one piece', () => {
    const e = pacedEmulator({ frameMs: 30, readAhead: 1000, chunk: 100 });
    // A lone piece after a quiet spell is written at once.
    e.pump.push('a');
    expect(e.writes.map((w) => w.data)).toEqual(['a']);
    // What comes within the frame waits for the next one, joined.
    for (const c of 'bcdef') {
      vi.advanceTimersByTime(5);
      e.pump.push(c);
    }
    expect(e.writes).toHaveLength(1);
    vi.advanceTimersByTime(5);
    expect(e.writes.map((w) => w.data)).toEqual(['a', 'bcdef']);
    expect(e.writes[1].at - e.writes[0].at).toBe(30);
    // A steady flood: every write starts a frame after the last one.
    for (let i = 0; i < 60; i++) {
      e.pump.push('x'.repeat(7));
      vi.advanceTimersByTime(3);
    }
    vi.advanceTimersByTime(100);
    const gaps = e.writes.slice(1).map((w, i) => w.at - e.writes[i].at);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(30);
    expect(e.writes.map((w) => w.data).join('')).toBe('abcdef' + 'x'.repeat(420));
    // Nothing is acknowledged twice, nothing is left out.
    vi.advanceTimersByTime(ACK_DELAY_MS);
    expect(e.acked()).toBe(426);
  });

  test('output waiting for a frame is acknowledged on arrival up to the read-ahead, the rest once taken', () => {
    const e = pacedEmulator({ frameMs: 100, readAhead: 10, chunk: 1000 });
    e.pump.push('first');
    vi.advanceTimersByTime(1);
    for (let t = 0; t < 5; t++) e.pump.push('y'.repeat(5));
    // Before the frame: the written 5 and 10 of the 25 waiting.
    vi.advanceTimersByTime(ACK_DELAY_MS);
    expect(e.writes).toHaveLength(1);
    expect(e.acked()).toBe(15);
    // The frame writes all 25; the 15 not acknowledged ahead follow once taken.
    vi.advanceTimersByTime(100);
    expect(e.writes.map((w) => w.data)).toEqual(['first', 'y'.repeat(25)]);
    vi.advanceTimersByTime(ACK_DELAY_MS);
    expect(e.acked()).toBe(30);
  });

  test('after input, everything waiting is acknowledged and written at once, and nothing twice', () => {
    const e = pacedEmulator({ frameMs: 100, readAhead: 10, chunk: 1000 });
    e.pump.push('first');
    vi.advanceTimersByTime(1);
    for (let t = 0; t < 5; t++) e.pump.push('y'.repeat(5));
    expect(e.acked()).toBe(0);
    e.pump.hurry();
    // The written 5 and all 25 waiting, before any frame; the 25 are written now.
    expect(e.acked()).toBe(30);
    expect(e.writes.map((w) => w.data)).toEqual(['first', 'y'.repeat(25)]);
    // For a moment what arrives (the echo among it) is written as it comes.
    vi.advanceTimersByTime(ECHO_WINDOW_MS - 20);
    e.pump.push('echo');
    expect(e.writes.map((w) => w.data)).toEqual(['first', 'y'.repeat(25), 'echo']);
    vi.advanceTimersByTime(ACK_DELAY_MS);
    expect(e.acked()).toBe(34);
    // Then output is paced as before: 10 of it ahead of its frame, the rest once taken.
    vi.advanceTimersByTime(ECHO_WINDOW_MS);
    e.pump.push('z');
    e.pump.push('z'.repeat(29));
    expect(e.writes).toHaveLength(4);
    vi.advanceTimersByTime(ACK_DELAY_MS);
    expect(e.acked()).toBe(34 + 1 + 10);
    vi.advanceTimersByTime(100);
    vi.advanceTimersByTime(ACK_DELAY_MS);
    expect(e.writes.map((w) => w.data)).toEqual(['first', 'y'.repeat(25), 'echo', 'z', 'z'.repeat(29)]);
    expect(e.acked()).toBe(64);
  });

  test('a tab that becomes hidden is written less often; shown again, at the next frame', () => {
    const shown: Pace = { frameMs: 30, readAhead: 100, chunk: 1000 };
    const hidden: Pace = { frameMs: 250, readAhead: 1000, chunk: 10000 };
    const e = pacedEmulator(shown);
    e.pump.push('a');
    e.setPace(hidden);
    vi.advanceTimersByTime(10);
    e.pump.push('b');
    vi.advanceTimersByTime(100);
    expect(e.writes).toHaveLength(1);
    vi.advanceTimersByTime(140);
    expect(e.writes.map((w) => w.data)).toEqual(['a', 'b']);
    e.setPace(shown);
    vi.advanceTimersByTime(5);
    e.pump.push('c');
    vi.advanceTimersByTime(25);
    expect(e.writes.map((w) => w.data)).toEqual(['a', 'b', 'c']);
  });
});
