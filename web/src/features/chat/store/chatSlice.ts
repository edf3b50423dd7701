import { trackEvent } from '@/shared/lib/analytics';
import { chat } from '@/shared/lib/bridge';
import { MENTOR_WIDTH_DEFAULT, MENTOR_WIDTH_MAX, MENTOR_WIDTH_MIN } from '@/shared/lib/constants';
import { getSession } from '@/shared/lib/supabase';
import type { ChatMessage } from '@/shared/lib/types';
import { clamp, errorText } from '@/shared/lib/utils';
import { t } from '@/shared/i18n';
import { persistSetting } from '@/store/persist';
import type { SliceCreator } from '@/store/types';

import { sendMentorMessage } from '@/shared/lib/mentor';

export interface ChatSlice {
  chatMessages: ChatMessage[];
  chatStreaming: boolean;
  chatStreamingContent: string;
  chatThinkingContent: string;
  /** The id the answer being streamed will have as a message. */
  chatStreamingId: string | null;
  chatError: string | null;
  mentorOpen: boolean;
  mentorWidth: number;
  chatSendMessage: (prompt: string, projectId: string) => Promise<void>;
  chatStopStreaming: () => void;
  chatLoadHistory: (projectId: string) => Promise<void>;
  chatClearHistory: (projectId: string) => Promise<void>;
  toggleMentor: () => void;
  setMentorWidth: (width: number) => void;
}

// One mentor request runs at a time; its abort handle lives outside the store.
let running: AbortController | null = null;

/** The access token of the signed-in user: the live session's, else the stored one. */
export async function mentorAccessToken(fallback: string | null | undefined): Promise<string | null> {
  try {
    const { session } = await getSession();
    if (session?.access_token) return session.access_token;
  } catch {
    // fall back to the session the store holds
  }
  return fallback ?? null;
}

export const createChatSlice: SliceCreator<ChatSlice> = (set, get) => {
  const makeMessage = (
    projectId: string,
    role: ChatMessage['role'],
    content: string,
    id: string = crypto.randomUUID(),
  ): ChatMessage => ({
    id,
    project_id: projectId,
    role,
    content,
    provider: 'mentor',
    created_at: Date.now(),
  });

  const store = (message: ChatMessage, label: string) => {
    const { created_at: _, ...record } = message;
    chat.saveMessage(record).catch((e) => console.error(`[Chat] ${label}:`, errorText(e)));
  };

  // The answer so far becomes the assistant's message (appended and stored); an
  // empty one only ends the stream.
  const finishAnswer = (projectId: string) => {
    const text = get().chatStreamingContent;
    if (!text) {
      set({ chatStreaming: false });
      return;
    }
    const reply = makeMessage(projectId, 'assistant', text, get().chatStreamingId ?? undefined);
    set((s) => ({
      chatMessages: [...s.chatMessages, reply],
      chatStreaming: false,
      chatStreamingContent: '',
      chatThinkingContent: '',
    }));
    store(reply, 'save assistant message');
  };

  return {
    chatMessages: [],
    chatStreaming: false,
    chatStreamingContent: '',
    chatThinkingContent: '',
    chatStreamingId: null,
    chatError: null,
    mentorOpen: false,
    mentorWidth: MENTOR_WIDTH_DEFAULT,

    chatSendMessage: async (prompt, projectId) => {
      const question = makeMessage(projectId, 'user', prompt);
      set((s) => ({
        chatMessages: [...s.chatMessages, question],
        chatStreaming: true,
        chatStreamingContent: '',
        chatThinkingContent: '',
        chatStreamingId: crypto.randomUUID(),
        chatError: null,
      }));
      const token = await mentorAccessToken(get().academySession?.access_token);
      if (!token) {
        set({ chatStreaming: false, chatError: t('mentorSignInRequired') });
        return;
      }
      store(question, 'save user message');
      const abort = new AbortController();
      running = abort;
      try {
        await sendMentorMessage(
          prompt,
          token,
          {
            onToken: (text) => set((s) => ({ chatStreamingContent: s.chatStreamingContent + text })),
            onThinking: (text) => set((s) => ({ chatThinkingContent: s.chatThinkingContent + text })),
            onDone: () => finishAnswer(projectId),
            onError: (message) => set({ chatStreaming: false, chatError: message }),
          },
          abort.signal,
        );
      } catch (e) {
        if (abort.signal.aborted) finishAnswer(projectId);
        else set({ chatStreaming: false, chatError: String(e) });
      } finally {
        if (running === abort) running = null;
      }
    },

    chatStopStreaming: () => running?.abort(),

    chatLoadHistory: async (projectId) => {
      try {
        set({ chatMessages: await chat.loadHistory(projectId, 200) });
      } catch (e) {
        console.error('[Chat] load history:', errorText(e));
      }
    },

    chatClearHistory: async (projectId) => {
      try {
        await chat.clearHistory(projectId);
        set({ chatMessages: [] });
      } catch (e) {
        console.error('[Chat] clear history:', errorText(e));
      }
    },

    toggleMentor: () => {
      const open = !get().mentorOpen;
      persistSetting('mentorOpen', String(open));
      if (open) trackEvent('feature_used', { feature: 'mentor' });
      set({ mentorOpen: open });
    },
    setMentorWidth: (width) => {
      const w = clamp(width, MENTOR_WIDTH_MIN, MENTOR_WIDTH_MAX);
      persistSetting('mentorWidth', String(w));
      set({ mentorWidth: w });
    },
  };
};
