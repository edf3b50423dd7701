import { GraduationCap, Trash2 } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef } from 'react';
import { toast } from 'sonner';

import { Button } from '@/shared/ui/button';
import { WithTooltip } from '@/shared/ui/tooltip';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';

import { useFrameValue } from '../lib/useFrameValue';
import { ChatInput } from './ChatInput';
import { ChatMessageItem, MarkdownBlocks } from './ChatMessageItem';

function Thinking({ text }: { text: string }) {
  return (
    <details className="mx-3 rounded-md bg-white/[0.03] px-3 py-1.5 text-xs text-tv-text-tertiary" data-testid="chat-thinking">
      <summary className="cursor-pointer select-none">{t('mentorThinking')}</summary>
      <div className="mt-1 whitespace-pre-wrap">{text}</div>
    </details>
  );
}


// The answer while it streams, redrawn at most once a frame; finished blocks
// keep their elements and only the last one is parsed again.
function StreamingAnswer({ onGrow }: { onGrow: () => void }) {
  const read = () => {
    const s = useAppStore.getState();
    return { text: s.chatStreamingContent, thinking: s.chatThinkingContent };
  };
  const { text, thinking } = useFrameValue(read, useAppStore.subscribe);
  useLayoutEffect(onGrow, [text, thinking, onGrow]);
  if (!text && !thinking) return null;
  if (!text) return <Thinking text={thinking} />;
  return (
    <>
      {thinking && <Thinking text={thinking} />}
      <div className="flex justify-start px-3" data-testid="chat-message-streaming">
        <div className="max-w-[90%] rounded-lg bg-white/[0.04] px-3 py-2 text-[13px] leading-relaxed text-tv-text-secondary">
          <div className="mb-1 text-[10px] font-medium tracking-wide text-tv-text-tertiary uppercase">Талву Ментор</div>
          <div className="chat-markdown">
            <MarkdownBlocks text={text} />
            <span className="animate-blink ml-0.5 inline-block h-4 w-1.5 bg-tv-accent align-middle" />
          </div>
        </div>
      </div>
    </>
  );
}

export function ChatPanel() {
  const projectId = useAppStore((s) => s.projectId);
  const messages = useAppStore((s) => s.chatMessages);
  const streaming = useAppStore((s) => s.chatStreaming);
  const error = useAppStore((s) => s.chatError);
  const list = useRef<HTMLDivElement>(null);
  const scrollToEnd = useRef(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }).current;

  useEffect(() => {
    if (projectId) void useAppStore.getState().chatLoadHistory(projectId);
  }, [projectId]);
  useLayoutEffect(scrollToEnd, [messages, error, scrollToEnd]);

  const clear = () => {
    if (!projectId) return;
    void useAppStore.getState().chatClearHistory(projectId);
    toast.success(t('chatCleared'));
  };

  return (
    <div className="flex h-full flex-col" data-testid="mentor-panel">
      <div className="flex h-10 shrink-0 items-center gap-2 border-b border-white/[0.06] px-3">
        <GraduationCap className="size-4 text-tv-text-secondary" />
        <span className="flex-1 text-xs font-semibold tracking-widest text-tv-text-secondary uppercase">
          {t('mentorTitle')}
        </span>
        {messages.length > 0 && (
          <WithTooltip label={t('chatClearHistory')}>
            <Button variant="ghost" size="icon" className="size-6" aria-label={t('chatClearHistory')} onClick={clear}>
              <Trash2 className="size-3.5" />
            </Button>
          </WithTooltip>
        )}
      </div>
      <div ref={list} className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto py-3" data-testid="chat-messages">
        {messages.length === 0 && !streaming && (
          <div className="m-auto text-xs text-tv-text-tertiary">{t('chatNoMessages')}</div>
        )}
        {messages.map((m) => (
          <ChatMessageItem key={m.id} message={m} />
        ))}
        {streaming && <StreamingAnswer onGrow={scrollToEnd} />}
        {error && (
          <div className="mx-3 rounded-md bg-red-500/10 px-3 py-2 text-xs text-red-400" data-testid="chat-error">
            {error}
          </div>
        )}
      </div>
      <ChatInput
        streaming={streaming}
        onSend={(text) => {
          if (projectId) void useAppStore.getState().chatSendMessage(text, projectId);
        }}
        onStop={() => useAppStore.getState().chatStopStreaming()}
      />
    </div>
  );
}
