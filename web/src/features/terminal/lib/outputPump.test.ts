import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { ACK_BATCH, ACK_DELAY_MS, OutputPump } from './outputPump';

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
});
