import { GraduationCap, Trash2 } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef } from 'react';
import { toast } from 'sonner';

import { Button } from '@/shared/ui/button';
import { WithTooltip } from '@/shared/ui/tooltip';
import { t } from '@/shared/i18n';
import type { ChatMessage } from '@/shared/lib/types';
import { useAppStore } from '@/store';

import { useFrameValue } from '../lib/useFrameValue';
import { ChatInput } from './ChatInput';
import { ChatMessageItem } from './ChatMessageItem';

function Thinking({ text }: { text: string }) {
  return (
    <details className="mx-3 rounded-md bg-white/[0.03] px-3 py-1.5 text-xs text-tv-text-tertiary" data-testid="chat-thinking">
      <summary className="cursor-pointer select-none">{t('mentorThinking')}</summary>
      <div className="mt-1 whitespace-pre-wrap">{text}</div>
    </details>
  );
}

const readStreamingText = () => useAppStore.getState().chatStreamingContent;
const readThinkingText = () => useAppStore.getState().chatThinkingContent;

interface LiveAnswer {
  id: string | null;
  text: string;
  thinking: string;
}

// The messages, then the live answer's reasoning and the live answer itself, all
// as siblings of one list, so that the finished answer keeps its place and key.
function entries(messages: ChatMessage[], live: LiveAnswer | null) {
  const items = messages.map((m) => <ChatMessageItem key={m.id} message={m} />);
  if (!live) return items;
  if (live.thinking) items.push(<Thinking key="thinking" text={live.thinking} />);
  if (live.id && live.text && messages.at(-1)?.id !== live.id) {
    const message: ChatMessage = {
      id: live.id,
      project_id: '',
      role: 'assistant',
      content: live.text,
      provider: 'mentor',
      created_at: 0,
    };
    items.push(<ChatMessageItem key={live.id} message={message} streaming />);
  }
  return items;
}

export function ChatPanel() {
  const projectId = useAppStore((s) => s.projectId);
  const messages = useAppStore((s) => s.chatMessages);
  const streaming = useAppStore((s) => s.chatStreaming);
  const error = useAppStore((s) => s.chatError);
  const liveId = useAppStore((s) => s.chatStreamingId);
  // The answer while it streams, followed at most once a frame. It is drawn as
  // the message it becomes, under that message's key, so when it ends its
  // elements stay as they are instead of the whole answer being built again.
  const liveText = useFrameValue(readStreamingText, useAppStore.subscribe, streaming);
  const thinking = useFrameValue(readThinkingText, useAppStore.subscribe, streaming);
  const list = useRef<HTMLDivElement>(null);
  const scrollToEnd = useRef(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }).current;

  useEffect(() => {
    if (projectId) void useAppStore.getState().chatLoadHistory(projectId);
  }, [projectId]);
  useLayoutEffect(scrollToEnd, [messages, error, liveText, thinking, scrollToEnd]);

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
        {entries(messages, streaming ? { id: liveId, text: liveText, thinking } : null)}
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
