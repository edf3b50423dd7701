import { Loader2, Send } from 'lucide-react';
import { Fragment, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';

import { t } from '@/shared/i18n';
import { getSession } from '@/shared/lib/supabase';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { LessonConversation as Conversation, type LessonMessage } from '../lib/lessonChat';
import { ArtifactWidget, QuizWidget, TermWidget, VideoWidget } from './Widgets';

/** Bold for **runs** and line breaks for line feeds; no other markup. */
export function Md({ text }: { text: string }) {
  const pieces = text.split(/(\*\*[^*]+\*\*)/);
  return (
    <>
      {pieces.map((piece, i) =>
        /^\*\*[^*]+\*\*$/.test(piece) ? (
          <strong key={i}>{piece.slice(2, -2)}</strong>
        ) : (
          <Fragment key={i}>
            {piece.split('\n').map((line, j, lines) => (
              <Fragment key={j}>
                {line}
                {j < lines.length - 1 && <br />}
              </Fragment>
            ))}
          </Fragment>
        ),
      )}
    </>
  );
}

function MentorAvatar() {
  return (
    <div className="flex size-7 shrink-0 items-center justify-center rounded-full bg-tv-accent/15 text-sm font-bold text-tv-accent">
      T
    </div>
  );
}

function Dots() {
  return (
    <span className="flex gap-1 py-1">
      {[0, 0.2, 0.4].map((d) => (
        <span key={d} className="size-1.5 animate-pulse rounded-full bg-tv-text-tertiary" style={{ animationDelay: `${d}s` }} />
      ))}
    </span>
  );
}

function AssistantRow({ children }: { children: ReactNode }) {
  return (
    <div className="flex gap-2" data-testid="lesson-message-assistant">
      <MentorAvatar />
      <div className="flex max-w-[85%] flex-col gap-2">{children}</div>
    </div>
  );
}

function MessageBubble({ message, chat, streaming }: { message: LessonMessage; chat: Conversation; streaming: boolean }) {
  if (message.role === 'system')
    return (
      <div className="text-center text-sm text-tv-text-secondary" data-testid="lesson-message-system">
        <Md text={message.content} />
      </div>
    );
  if (message.role === 'user')
    return (
      <div className="flex justify-end" data-testid="lesson-message-user">
        <div className="max-w-[80%] rounded-2xl rounded-br-sm bg-white/[0.08] px-3 py-2 text-sm">
          <Md text={message.content} />
        </div>
      </div>
    );
  const w = message.widget;
  return (
    <AssistantRow>
      {message.content && (
        <div className="rounded-2xl rounded-tl-sm border border-white/[0.06] px-3 py-2 text-sm">
          <Md text={message.content} />
        </div>
      )}
      {w?.kind === 'term' && <TermWidget term={w.term} definition={w.definition} etymology={w.etymology} />}
      {w?.kind === 'video' && <VideoWidget url={w.url} thumbnail={w.thumbnail} />}
      {w?.kind === 'quiz' && <QuizWidget questions={w.questions} onFinished={(s, n) => chat.quizFinished(s, n)} />}
      {w?.kind === 'artifact' && <ArtifactWidget task={w.task} onSubmit={(text) => void chat.submitPractice(text)} />}
      {message.actions && (
        <div className="flex flex-wrap gap-2">
          {message.actions.map((a) => (
            <button
              key={a.value + a.label}
              type="button"
              disabled={streaming}
              onClick={() => void chat.act(a.value)}
              data-testid={`lesson-action-${a.value}`}
              className={cn(
                'rounded-md px-3 py-1.5 text-sm disabled:opacity-45',
                a.variant === 'primary' ? 'bg-green-500/15 text-green-300' : 'bg-white/[0.06] text-tv-text-secondary',
              )}
            >
              {a.label}
            </button>
          ))}
        </div>
      )}
    </AssistantRow>
  );
}

export function LessonChat() {
  const userId = useAppStore((s) => s.academyUser?.id ?? null);
  const [chat, setChat] = useState<Conversation | null>(null);

  // A new conversation each time the screen is shown or the user changes.
  useEffect(() => {
    if (!userId) return;
    const c = new Conversation();
    setChat(c);
    getSession()
      .then(({ session }) => c.start(session?.access_token ?? null))
      .catch(() => c.start(null));
    return () => c.dispose();
  }, [userId]);

  if (!userId)
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2" data-screen="home">
        <div className="text-4xl">📚</div>
        <div className="text-sm text-tv-text-secondary">{t('signInLessons')}</div>
      </div>
    );
  return chat ? <ConversationView chat={chat} /> : null;
}

function ConversationView({ chat }: { chat: Conversation }) {
  const state = useSyncExternalStore(chat.subscribe, chat.getState);
  const [input, setInput] = useState('');
  const list = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (list.current) list.current.scrollTop = list.current.scrollHeight;
  }, [state.messages, state.streamText]);

  if (state.loading)
    return (
      <div className="flex flex-1 items-center justify-center" data-screen="home" data-testid="lesson-loading">
        <Loader2 className="size-6 animate-spin text-tv-accent" />
      </div>
    );
  if (state.allComplete)
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2" data-screen="home">
        <div className="text-4xl">🎉</div>
        <div className="text-sm">Все уроки пройдены!</div>
      </div>
    );

  const submit = () => {
    const text = input.trim();
    if (!text || state.streaming) return;
    setInput('');
    void chat.askQuestion(text);
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-screen="home" data-testid="lesson-chat">
      {state.lesson && (
        <div className="shrink-0 border-b border-white/[0.06] px-6 py-3 text-center">
          <div className="text-[10px] tracking-widest text-tv-text-tertiary uppercase">УРОК {state.lesson.number}</div>
          <div className="text-sm font-medium" data-testid="lesson-title">
            {state.lesson.title}
          </div>
        </div>
      )}
      <div ref={list} className="min-h-0 flex-1 overflow-y-auto px-4 py-4">
        <div className="mx-auto flex max-w-[36rem] flex-col gap-4">
          {state.messages.map((m) => (
            <MessageBubble key={m.id} message={m} chat={chat} streaming={state.streaming} />
          ))}
          {state.streaming && (
            <AssistantRow>
              <div className="rounded-2xl rounded-tl-sm border border-white/[0.06] px-3 py-2 text-sm" data-testid="lesson-streaming">
                {state.streamText ? <Md text={state.streamText} /> : <Dots />}
              </div>
            </AssistantRow>
          )}
        </div>
      </div>
      <form
        className="mx-auto flex w-full max-w-[36rem] shrink-0 gap-2 p-4"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <input
          value={input}
          onChange={(e) => setInput(e.target.value)}
          disabled={state.streaming}
          placeholder={t('askQuestion')}
          className="flex-1 rounded-md border border-white/[0.08] bg-transparent px-3 py-2 text-sm outline-none"
          data-testid="lesson-input"
        />
        <button
          type="submit"
          disabled={state.streaming || input.trim() === ''}
          className="rounded-md bg-tv-accent/20 px-3 text-tv-accent disabled:opacity-45"
          aria-label={t('chatSend')}
        >
          <Send className="size-4" />
        </button>
      </form>
    </div>
  );
}
