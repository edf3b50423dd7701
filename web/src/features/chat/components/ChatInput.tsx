import { Mic, MicOff, Send, Square } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

import { Button } from '@/components/ui/button';
import { WithTooltip } from '@/components/ui/tooltip';
import { t } from '@/shared/i18n';
import { cn } from '@/shared/lib/utils';

import { createDictation, speechRecognitionAvailable, type Dictation } from '../lib/voice';

const MAX_HEIGHT = 150;

export function ChatInput({
  streaming,
  onSend,
  onStop,
}: {
  streaming: boolean;
  onSend: (text: string) => void;
  onStop: () => void;
}) {
  const area = useRef<HTMLTextAreaElement>(null);
  const dictation = useRef<Dictation | null>(null);
  const [listening, setListening] = useState(false);

  const resize = () => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, MAX_HEIGHT)}px`;
  };

  useEffect(() => () => dictation.current?.stop(), []);

  const send = () => {
    const el = area.current;
    if (!el) return;
    const text = el.value.trim();
    if (!text || streaming) return;
    dictation.current?.stop();
    onSend(text);
    el.value = '';
    dictation.current?.resetBase();
    resize();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      send();
    }
  };

  const toggleVoice = () => {
    if (listening) {
      dictation.current?.stop();
      return;
    }
    const el = area.current;
    if (!el) return;
    dictation.current = createDictation(el, {
      onText: resize,
      onEnd: () => setListening(false),
    });
    if (dictation.current) setListening(true);
  };

  return (
    <div className="p-3">
      <div
        className={cn(
          'flex items-end gap-1 rounded-lg border bg-tv-bg-raised p-1.5',
          listening ? 'border-red-500/40' : 'border-white/[0.08]',
        )}
      >
        <textarea
          ref={area}
          rows={1}
          data-testid="chat-input"
          disabled={streaming}
          placeholder={listening ? t('voiceListening') : t('chatPlaceholder')}
          className="max-h-[150px] min-h-0 flex-1 resize-none bg-transparent px-1.5 py-1 text-[13px] outline-none"
          onChange={resize}
          onKeyDown={onKeyDown}
        />
        {!streaming && speechRecognitionAvailable() && (
          <WithTooltip label={listening ? t('voiceStop') : t('voiceStart')}>
            <Button
              variant="ghost"
              size="icon"
              className={cn('size-7', listening && 'text-red-400')}
              aria-label={listening ? t('voiceStop') : t('voiceStart')}
              onClick={toggleVoice}
            >
              {listening ? <MicOff /> : <Mic />}
            </Button>
          </WithTooltip>
        )}
        {streaming ? (
          <WithTooltip label={t('chatStop')}>
            <Button
              variant="ghost"
              size="icon"
              className="size-7 text-red-400"
              aria-label={t('chatStop')}
              data-testid="chat-stop"
              onClick={onStop}
            >
              <Square className="fill-current" />
            </Button>
          </WithTooltip>
        ) : (
          <WithTooltip label={t('chatSend')}>
            <Button
              variant="ghost"
              size="icon"
              className="size-7"
              aria-label={t('chatSend')}
              data-testid="chat-send"
              onClick={send}
            >
              <Send />
            </Button>
          </WithTooltip>
        )}
      </div>
      {streaming && (
        <div className="mt-1.5 flex items-center gap-1.5 text-[10px] text-tv-text-tertiary">
          <span className="size-1.5 animate-pulse rounded-full bg-tv-accent" />
          {t('chatStreaming')}
        </div>
      )}
      {listening && (
        <div className="mt-1.5 flex items-center gap-1.5 text-[10px] text-red-400">
          <span className="size-1.5 animate-pulse rounded-full bg-red-500" />
          {t('voiceListening')}
        </div>
      )}
    </div>
  );
}
