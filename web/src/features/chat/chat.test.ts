import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, type FakeShell } from '@/test/fakeShell';

import { splitBlocks } from './lib/blocks';
import { MentorEventReader, type StreamCallbacks } from '@/shared/lib/mentor';

const session = vi.hoisted(() => ({ token: 'tok' as string | null }));
vi.mock('@/shared/lib/supabase', () => ({
  getSession: async () => ({
    session: session.token ? { access_token: session.token } : null,
    user: null,
  }),
}));

const { useAppStore } = await import('@/store');

function recorder() {
  const seen: string[] = [];
  const cb: StreamCallbacks = {
    onToken: (t) => seen.push(`token:${t}`),
    onThinking: (t) => seen.push(`thinking:${t}`),
    onDone: (u) => seen.push(`done:${u ? `${u.input}/${u.output}` : '-'}`),
    onError: (m) => seen.push(`error:${m}`),
  };
  return { seen, cb };
}

describe('mentor event stream', () => {
  it.each([
    ['one event per read', ['data: {"text":"a"}\n\n', 'data: {"done":true}\n\n'], ['token:a', 'done:-']],
    ['an event split across reads', ['data: {"te', 'xt":"ab"}\n', '\n'], ['token:ab']],
    ['reasoning before text, in field order', ['data: {"thinking":"t","text":"x"}\n\n'], ['thinking:t', 'token:x']],
    ['empty texts are not passed on', ['data: {"text":"","thinking":""}\n\n'], []],
    ['two data lines are skipped', ['data: {"text":"a"}\ndata: {"text":"b"}\n\n'], []],
    ['a line that is not data is skipped', ['event: ping\n\n', ': comment\n\n'], []],
    ['a payload that is not JSON is skipped', ['data: nope\n\n', 'data: {"text":"ok"}\n\n'], ['token:ok']],
    ['usage rides on done', ['data: {"done":true,"usage":{"input":3,"output":9}}\n\n'], ['done:3/9']],
    ['done and error together count as done', ['data: {"done":true,"error":"x"}\n\n'], ['done:-']],
    ['nothing after the end is read', ['data: {"error":"boom"}\n\ndata: {"text":"late"}\n\n'], ['error:boom']],
  ])('%s', (_name, reads, expected) => {
    const { seen, cb } = recorder();
    const reader = new MentorEventReader(cb);
    for (const r of reads) reader.push(r);
    expect(seen).toEqual(expected);
  });
});

describe('splitBlocks', () => {
  it.each([
    ['paragraphs', 'a\n\nb\n\n\nc', ['a', 'b', 'c']],
    ['a blank line inside a fence stays in its block', 'x\n\n```js\n1\n\n2\n```\n\ny', ['x', '```js\n1\n\n2\n```', 'y']],
    ['an open fence keeps the rest together', 'p\n\n```\na\n\nb', ['p', '```\na\n\nb']],
    ['empty text', '', []],
  ])('%s', (_name, text, blocks) => {
    expect(splitBlocks(text)).toEqual(blocks);
  });
});

// A fetch answer streaming `events`, each a read of its own; `hold` keeps the
// stream open after them until the request is aborted.
function sseResponse(events: string[], { hold = false, signal }: { hold?: boolean; signal?: AbortSignal } = {}) {
  const enc = new TextEncoder();
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const e of events) controller.enqueue(enc.encode(e));
      if (!hold) controller.close();
      else signal?.addEventListener('abort', () => controller.error(new DOMException('Aborted', 'AbortError')));
    },
  });
  return new Response(body, { status: 200, headers: { 'content-type': 'text/event-stream' } });
}

describe('chatSendMessage', () => {
  let shell: FakeShell;
  const saved: Array<{ role: string; content: string }> = [];

  beforeEach(() => {
    saved.length = 0;
    session.token = 'tok';
    shell = installFakeShell({
      db_save_chat_message: (a) => {
        const m = a.message as { role: string; content: string };
        saved.push({ role: m.role, content: m.content });
        return m;
      },
      db_set_setting: () => null,
    });
    useAppStore.setState({ chatMessages: [], chatError: null, chatStreaming: false, academySession: null });
  });
  afterEach(() => vi.unstubAllGlobals());

  const contents = () => useAppStore.getState().chatMessages.map((m) => `${m.role}:${m.content}`);

  it('sends the question with global slugs and the bearer token, and stores both messages', async () => {
    const fetchMock = vi.fn(async () => sseResponse(['data: {"thinking":"hm"}\n\n', 'data: {"text":"Hi"}\n\n', 'data: {"text":" there"}\n\ndata: {"done":true}\n\n']));
    vi.stubGlobal('fetch', fetchMock);
    await useAppStore.getState().chatSendMessage('Q?', 'p1');
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/\/api\/academy\/chat$/);
    expect(init.body).toBe('{"message":"Q?","moduleSlug":"__global__","lessonSlug":"__global__"}');
    expect((init.headers as Record<string, string>).Authorization).toBe('Bearer tok');
    expect(contents()).toEqual(['user:Q?', 'assistant:Hi there']);
    expect(saved).toEqual([
      { role: 'user', content: 'Q?' },
      { role: 'assistant', content: 'Hi there' },
    ]);
    const s = useAppStore.getState();
    expect([s.chatStreaming, s.chatStreamingContent, s.chatThinkingContent, s.chatError]).toEqual([false, '', '', null]);
    expect(shell.calls.every((c) => !JSON.stringify(c.args).includes('hm'))).toBe(true);
  });

  it.each([
    ['an error event drops the partial answer', () => sseResponse(['data: {"text":"part"}\n\ndata: {"error":"busy"}\n\n']), ['user:Q'], 'busy'],
    ['a stream without done still ends the answer', () => sseResponse(['data: {"text":"all"}\n\n']), ['user:Q', 'assistant:all'], null],
    ['a 401 with a body', () => new Response('Token expired', { status: 401 }), ['user:Q'], 'Error: Token expired'],
    ['a 502 with no body', () => new Response('', { status: 502 }), ['user:Q'], 'Error: HTTP 502'],
    ['a success without a body', () => new Response(null, { status: 200 }), ['user:Q'], 'Error: No response body'],
  ])('%s', async (_name, answer, messages, error) => {
    vi.stubGlobal('fetch', vi.fn(async () => answer()));
    await useAppStore.getState().chatSendMessage('Q', 'p1');
    expect(contents()).toEqual(messages);
    expect(useAppStore.getState().chatError).toBe(error);
    expect(useAppStore.getState().chatStreaming).toBe(false);
  });

  it.each([
    ['after some text keeps and stores it', ['data: {"text":"so far"}\n\n'], ['user:Q', 'assistant:so far']],
    ['before any text leaves no answer', [], ['user:Q']],
  ])('stop %s', async (_name, events, messages) => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async (_url: string, init: RequestInit) => sseResponse(events, { hold: true, signal: init.signal ?? undefined })),
    );
    const sent = useAppStore.getState().chatSendMessage('Q', 'p1');
    await vi.waitFor(() => expect(useAppStore.getState().chatStreamingContent).toBe(events.length ? 'so far' : ''));
    await new Promise((r) => setTimeout(r, 10));
    useAppStore.getState().chatStopStreaming();
    await sent;
    expect(contents()).toEqual(messages);
    expect(useAppStore.getState().chatStreaming).toBe(false);
    expect(saved.map((m) => m.role)).toEqual(messages.map((m) => m.split(':')[0]));
  });

  it('without a token the question stays, unstored, with the sign-in text', async () => {
    session.token = null;
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    await useAppStore.getState().chatSendMessage('Q', 'p1');
    expect(fetchMock).not.toHaveBeenCalled();
    expect(contents()).toEqual(['user:Q']);
    expect(saved).toEqual([]);
    expect(useAppStore.getState().chatError).toBe('Sign in to chat with Mentor');
  });

  it.each([
    [100, 280],
    [900, 600],
    [400, 400],
  ])('setMentorWidth(%i) gives %i', (width, expected) => {
    useAppStore.getState().setMentorWidth(width);
    expect(useAppStore.getState().mentorWidth).toBe(expected);
  });
});
