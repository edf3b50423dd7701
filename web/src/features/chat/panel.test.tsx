import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import { TooltipProvider } from '@/shared/ui/tooltip';
import { installFakeShell, removeFakeShell } from '@/test/fakeShell';

vi.mock('@/shared/lib/supabase', () => ({
  getSession: async () => ({ session: { access_token: 'tok' }, user: null }),
}));

const { useAppStore } = await import('@/store');
const { ChatPanel } = await import('./components/ChatPanel');

// A mentor answer whose events the test sends one by one.
function controlledAnswer() {
  const enc = new TextEncoder();
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  return {
    response: new Response(body, { status: 200, headers: { 'content-type': 'text/event-stream' } }),
    send: (event: object) => controller.enqueue(enc.encode(`data: ${JSON.stringify(event)}\n\n`)),
    end: () => controller.close(),
  };
}

const frames = () => act(() => new Promise((r) => setTimeout(r, 150)));

beforeEach(() => {
  installFakeShell({
    db_save_chat_message: (a) => a.message,
    db_list_chat_messages: () => [],
    db_set_setting: () => null,
  });
  useAppStore.setState({
    projectId: 'p1',
    chatMessages: [],
    chatError: null,
    chatStreaming: false,
    academySession: null,
  });
});
afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.unstubAllGlobals();
});

it('the streamed answer grows in place and, once finished, keeps the elements it was drawn with', async () => {
  const answer = controlledAnswer();
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => answer.response),
  );
  render(
    <TooltipProvider>
      <ChatPanel />
    </TooltipProvider>,
  );
  let sent!: Promise<void>;
  act(() => void (sent = useAppStore.getState().chatSendMessage('Q', 'p1')));

  answer.send({ thinking: 'hmm' });
  await frames();
  expect(screen.getByTestId('chat-thinking').textContent).toContain('hmm');
  expect(screen.queryByTestId('chat-message-streaming')).toBeNull();

  answer.send({ text: 'First paragraph.\n\nSecond' });
  await frames();
  const live = screen.getByTestId('chat-message-streaming');
  const first = live.querySelector('.chat-markdown p');
  expect(first?.textContent).toBe('First paragraph.');

  answer.send({ text: ' paragraph.' });
  answer.send({ done: true });
  answer.end();
  await act(() => sent);

  expect(screen.queryByTestId('chat-message-streaming')).toBeNull();
  expect(screen.queryByTestId('chat-thinking')).toBeNull();
  const done = screen.getAllByTestId('chat-message-assistant');
  expect(done).toHaveLength(1);
  // The same elements, not a new answer built in their place.
  expect(done[0]).toBe(live);
  expect(done[0].querySelector('.chat-markdown p')).toBe(first);
  expect([...done[0].querySelectorAll('.chat-markdown p')].map((p) => p.textContent)).toEqual([
    'First paragraph.',
    'Second paragraph.',
  ]);
  expect(done[0].querySelector('.animate-blink')).toBeNull();
  expect(useAppStore.getState().chatMessages.at(-1)?.id).toBe(useAppStore.getState().chatStreamingId);
});
