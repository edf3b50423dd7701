// The mentor request: one question to the maker's web service, answered as a
// stream of Server-Sent Events that is handed on piece by piece as it arrives.
import { API_BASE } from './config';
import { failureText } from './makerService';

export interface MentorUsage {
  input: number;
  output: number;
}

export interface StreamCallbacks {
  onToken: (text: string) => void;
  onThinking: (text: string) => void;
  onDone: (usage?: MentorUsage) => void;
  onError: (message: string) => void;
}

export interface ChatContext {
  moduleSlug?: string;
  lessonSlug?: string;
  source?: string;
}

const GLOBAL = '__global__';

/**
 * Reads Server-Sent Events out of decoded text as it arrives. Only complete
 * events (ending in a blank line) are handed on; the rest is carried over.
 * Returns true once a done or error event has ended the stream.
 */
export class MentorEventReader {
  private carry = '';
  private ended = false;

  constructor(private readonly callbacks: StreamCallbacks) {}

  get finished(): boolean {
    return this.ended;
  }

  push(text: string): boolean {
    if (this.ended) return true;
    this.carry += text;
    let cut: number;
    while (!this.ended && (cut = this.carry.indexOf('\n\n')) >= 0) {
      const event = this.carry.slice(0, cut).trim();
      this.carry = this.carry.slice(cut + 2);
      this.handle(event);
    }
    return this.ended;
  }

  private handle(event: string): void {
    if (!event.startsWith('data: ')) return;
    let data: unknown;
    try {
      data = JSON.parse(event.slice(6));
    } catch {
      // Two data lines, or a line that is not JSON: not understood, skipped.
      return;
    }
    if (typeof data !== 'object' || data === null) return;
    const d = data as { thinking?: unknown; text?: unknown; done?: unknown; usage?: unknown; error?: unknown };
    if (typeof d.thinking === 'string' && d.thinking) this.callbacks.onThinking(d.thinking);
    if (typeof d.text === 'string' && d.text) this.callbacks.onToken(d.text);
    if (d.done === true) {
      this.ended = true;
      const u = d.usage as MentorUsage | undefined;
      this.callbacks.onDone(u && typeof u === 'object' ? { input: u.input, output: u.output } : undefined);
      return;
    }
    if (typeof d.error === 'string') {
      this.ended = true;
      this.callbacks.onError(d.error);
    }
  }
}

/**
 * Sends `message` to the mentor and streams its answer into `callbacks`. Resolves
 * when the answer has ended or failed through a callback; rejects when the request
 * itself fails or is aborted.
 */
export async function sendMentorMessage(
  message: string,
  accessToken: string,
  callbacks: StreamCallbacks,
  signal?: AbortSignal,
  context: ChatContext = {},
): Promise<void> {
  const body: Record<string, string> = {
    message,
    moduleSlug: context.moduleSlug ?? GLOBAL,
    lessonSlug: context.lessonSlug ?? GLOBAL,
  };
  if (context.source !== undefined) body.source = context.source;
  const res = await fetch(`${API_BASE}/api/academy/chat`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${accessToken}` },
    body: JSON.stringify(body),
    signal,
  });
  if (!res.ok) throw new Error(await failureText(res));
  if (!res.body) throw new Error('No response body');
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  const events = new MentorEventReader(callbacks);
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (events.push(decoder.decode(value, { stream: true }))) return;
    }
    events.push(decoder.decode());
  } finally {
    if (events.finished) reader.cancel().catch(() => {});
  }
  if (!events.finished) callbacks.onDone();
}
