// Feeds one emulator its output and reports what it has taken in. One write is in
// flight at a time; output arriving meanwhile is joined into the next write, so a
// flood reaches the emulator in large pieces (one parse and one frame per piece
// rather than per small event) while a lone echo is written at once. What has been
// taken in is acknowledged to the native side, which stops reading the terminal
// when the page falls too far behind: a keystroke's echo then never waits behind
// more than that window of output.
//
// While output floods, the emulator is written at most once per frame: every write
// that changes the screen costs a drawn frame, and each frame is painted by the web
// engine (several times the cost of taking the text in). Output arriving between
// frames is acknowledged on arrival, up to a bound, so the program keeps writing
// while the page waits for its next frame.

import { frameThrottle, type FrameThrottle } from '@/shared/lib/frameThrottle';

/** How often a flooded emulator is written, and how much may wait for it. */
export interface Pace {
  /** Least time between the starts of two writes; 0 writes as soon as one is done. */
  frameMs: number;
  /** Output waiting for the next frame that is acknowledged on arrival. */
  readAhead: number;
  /** The most written at once in a flood. */
  chunk: number;
}

/**
 * A shown tab: about one frame per three display refreshes, so a flood scrolls in
 * jumps. Each frame costs the web engine more than drawing the text: without a GPU
 * it paints the changed area (in a flood, the whole terminal) into a new shared
 * buffer for the window's process. A frame every 48 ms rather than 32 took a
 * flood about 7 % less CPU on a quiet machine and a fifth less beside a parallel
 * build, and the flood ended no later.
 *
 * The read-ahead and the native side's window together bound what one frame takes
 * in, and so the pace of a flood: at 64 KiB it ran at about 5 MB/s, well behind a
 * VTE terminal on the same machine. A keystroke's echo comes behind all of it,
 * though: at 128 KiB the echo still shows within about 100 ms, and beyond that it
 * waits visibly longer.
 */
export const SHOWN_PACE: Pace = { frameMs: 48, readAhead: 128 * 1024, chunk: 1024 * 1024 };
/**
 * How long after input output is written as it comes. The echo arrives within a
 * few tens of milliseconds; a flood then costs a few more writes and frames, and the
 * echo skips the wait for one (typing into a flood, the mean echo went from 58 to
 * 44 ms and the worst from 126 to 83 ms).
 */
export const ECHO_WINDOW_MS = 100;
/** A tab nobody sees: a few frames a second; it takes output in as fast. */
export const HIDDEN_PACE: Pace = { frameMs: 250, readAhead: 2 * 1024 * 1024, chunk: 4 * 1024 * 1024 };
const UNPACED: Pace = { frameMs: 0, readAhead: 0, chunk: 0 };

/** The most written to the emulator at once (string length). */
export const WRITE_CHUNK = 32 * 1024;
/** Acknowledged at once from this much; smaller amounts wait a moment to be joined. */
export const ACK_BATCH = 32 * 1024;
export const ACK_DELAY_MS = 50;

export interface PumpSinks {
  /** Writes to the emulator; `done` once it has processed the data. */
  write: (data: string, done: () => void) => void;
  /** The native side may send this much more. */
  acknowledge: (length: number) => void;
  /** The piece is in the emulator's buffer now. */
  taken?: (piece: string) => void;
  /** The pace for now (it changes as the tab is shown or hidden); unpaced without. */
  pace?: () => Pace;
  /** Milliseconds of a monotonic clock. */
  now?: () => number;
}

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

export class OutputPump {
  private queue = '';
  /** Length at the front of the queue that was acknowledged on arrival already. */
  private preAcknowledged = 0;
  private writing = false;
  private endLine: string | null = null;
  private unacknowledged = 0;
  private ackTimer: ReturnType<typeof setTimeout> | null = null;
  /** The next write, when output comes faster than frames. */
  private readonly frame: FrameThrottle;
  private disposed = false;
  /** Until then output is written as it comes, not once per frame: an echo is due. */
  private echoDue = -Infinity;

  constructor(
    private readonly sinks: PumpSinks,
    private readonly chunk = WRITE_CHUNK,
  ) {
    // A lone piece after a quiet spell (a keystroke's echo) is written at once.
    this.frame = frameThrottle(() => this.write(), {
      interval: () => this.pace().frameMs,
      leading: true,
      now: () => this.now(),
    });
  }

  /** Output from the native side; `acknowledged` when it was acknowledged on arrival. */
  push(data: string, acknowledged = false): void {
    if (this.disposed || !data) return;
    // Only the first output (held before the emulator existed) comes acknowledged.
    if (acknowledged) this.preAcknowledged += data.length;
    this.queue += data;
    if (!acknowledged) this.readAhead();
    this.pump();
  }

  /** The terminal ended: `line` is written after everything queued. */
  end(line: string): void {
    if (this.disposed) return;
    this.endLine = line;
    this.pump();
  }

  /**
   * Input has just reached the terminal, and its echo comes behind whatever output
   * the native side has not been allowed to send yet. Everything waiting here is
   * acknowledged now rather than when the next frame writes it: the native side
   * reads on at once. Only output that has arrived is acknowledged, so the window
   * never grows. What waits is written now too, and for a moment (`ECHO_WINDOW_MS`)
   * output is written as it arrives rather than at the next frame, so the echo never
   * waits for one.
   */
  hurry(): void {
    if (this.disposed) return;
    const give = this.queue.length - this.preAcknowledged;
    if (give > 0) {
      this.preAcknowledged += give;
      this.owe(give);
    }
    this.flushAck();
    this.echoDue = this.now() + ECHO_WINDOW_MS;
    if (this.frame.pending) this.frame.flush();
  }

  dispose(): void {
    this.disposed = true;
    this.queue = '';
    if (this.ackTimer !== null) clearTimeout(this.ackTimer);
    this.ackTimer = null;
    this.frame.cancel();
  }

  private pace(): Pace {
    const pace = this.sinks.pace?.() ?? UNPACED;
    return this.now() < this.echoDue ? { ...pace, frameMs: 0 } : pace;
  }

  private now(): number {
    return this.sinks.now?.() ?? performance.now();
  }

  /** Acknowledges queued output up to the read-ahead bound (the oldest first). */
  private readAhead(): void {
    const give = Math.min(this.queue.length, this.pace().readAhead) - this.preAcknowledged;
    if (give <= 0) return;
    this.preAcknowledged += give;
    this.owe(give);
  }

  private pump(): void {
    if (this.writing || this.disposed || this.frame.pending) return;
    if (!this.queue) {
      if (this.endLine !== null) {
        const line = this.endLine;
        this.endLine = null;
        this.sinks.write(line, () => {});
      }
      return;
    }
    this.frame.request();
    // Output faster than frames: the rest waits for the next frame, and what fits
    // the read-ahead is acknowledged meanwhile (the pace may have grown since).
    if (this.frame.pending) this.readAhead();
  }

  private write(): void {
    if (this.writing || this.disposed || !this.queue) return;
    let size = Math.min(this.queue.length, Math.max(this.chunk, this.pace().chunk));
    // A character outside the basic plane stays in one piece.
    if (size < this.queue.length && isHighSurrogate(this.queue.charCodeAt(size - 1))) size -= 1;
    const piece = this.queue.slice(0, size);
    this.queue = this.queue.slice(piece.length);
    const already = Math.min(this.preAcknowledged, piece.length);
    this.preAcknowledged -= already;
    this.writing = true;
    this.sinks.write(piece, () => {
      this.writing = false;
      if (this.disposed) return;
      this.sinks.taken?.(piece);
      this.owe(piece.length - already);
      this.pump();
    });
  }

  private owe(length: number): void {
    if (length <= 0) return;
    this.unacknowledged += length;
    if (this.unacknowledged >= ACK_BATCH) {
      this.flushAck();
    } else if (this.ackTimer === null) {
      this.ackTimer = setTimeout(() => this.flushAck(), ACK_DELAY_MS);
    }
  }

  private flushAck(): void {
    if (this.ackTimer !== null) clearTimeout(this.ackTimer);
    this.ackTimer = null;
    const length = this.unacknowledged;
    this.unacknowledged = 0;
    if (length > 0 && !this.disposed) this.sinks.acknowledge(length);
  }
}
