import { memo, type ReactElement, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';

import { openExternal } from '@/shared/lib/addons';
import type { ChatMessage, ChatProvider } from '@/shared/lib/types';
import { cn } from '@/shared/lib/utils';

import { splitBlocks } from '../lib/blocks';
import { CodeBlock } from './CodeBlock';

const PROVIDER_LABELS: Record<ChatProvider, string> = {
  claude: 'Claude',
  gemini: 'Gemini',
  codex: 'Codex',
  mentor: 'Талву Ментор',
};

function textOf(children: ReactNode): string {
  if (typeof children === 'string') return children;
  if (Array.isArray(children)) return children.map(textOf).join('');
  return '';
}

// Service text is drawn without raw HTML (the Markdown renderer escapes it and
// drops unsafe link targets); links open in the desktop's browser.
const components: Components = {
  pre: ({ children }) => <>{children}</>,
  code: ({ className, children }) => {
    const language = /language-([\w+-]+)/.exec(className ?? '')?.[1];
    const text = textOf(children);
    const block = language !== undefined || text.includes('\n');
    if (!block) return <code className="rounded bg-white/10 px-1 py-0.5 text-xs">{children}</code>;
    return <CodeBlock code={text} language={language} />;
  },
  a: ({ href, children }) => (
    <a
      href={href}
      rel="noopener noreferrer"
      target="_blank"
      className="text-tv-accent underline"
      onClick={(e) => {
        e.preventDefault();
        if (href && /^https?:/i.test(href)) void openExternal(href).catch(() => {});
      }}
    >
      {children}
    </a>
  ),
  p: ({ children }) => <p className="my-1">{children}</p>,
  ul: ({ children }) => <ul className="my-1 list-disc pl-5">{children}</ul>,
  ol: ({ children }) => <ol className="my-1 list-decimal pl-5">{children}</ol>,
};

const PLUGINS = [remarkGfm];
const BLOCK_CACHE_SIZE = 4000;
// Parsed blocks by their text. An answer is drawn block by block while it streams;
// when it ends and becomes a message, its blocks come from here instead of being
// parsed again all at once (a long answer would otherwise stall the page at its end).
const blockCache = new Map<string, ReactElement>();

function parsedBlock(text: string): ReactElement {
  let el = blockCache.get(text);
  if (el) {
    blockCache.delete(text);
  } else {
    el = Markdown({ children: text, remarkPlugins: PLUGINS, components, skipHtml: true }) as ReactElement;
  }
  blockCache.set(text, el);
  if (blockCache.size > BLOCK_CACHE_SIZE) blockCache.delete(blockCache.keys().next().value as string);
  return el;
}

export const MarkdownText = memo(function MarkdownText({ text }: { text: string }) {
  return parsedBlock(text);
});

/** Markdown drawn as its top-level blocks, each parsed once. */
export const MarkdownBlocks = memo(function MarkdownBlocks({ text }: { text: string }) {
  return (
    <>
      {splitBlocks(text).map((block, i) => (
        <MarkdownText key={i} text={block} />
      ))}
    </>
  );
});

// A streaming answer is drawn by this same component under the key of the message
// it becomes, so ending the stream changes only its test id and cursor.
export const ChatMessageItem = memo(function ChatMessageItem({
  message,
  streaming = false,
}: {
  message: ChatMessage;
  streaming?: boolean;
}) {
  const user = message.role === 'user';
  return (
    <div
      className={cn('flex px-3', user ? 'justify-end' : 'justify-start')}
      data-testid={streaming ? 'chat-message-streaming' : `chat-message-${message.role}`}
    >
      <div
        className={cn(
          'max-w-[90%] rounded-lg px-3 py-2 text-[13px] leading-relaxed',
          user ? 'bg-tv-accent/20 text-tv-text' : 'bg-white/[0.04] text-tv-text-secondary',
        )}
      >
        {!user && (
          <div className="mb-1 text-[10px] font-medium tracking-wide text-tv-text-tertiary uppercase">
            {PROVIDER_LABELS[message.provider] ?? message.provider}
          </div>
        )}
        {user ? (
          <div className="whitespace-pre-wrap">{message.content}</div>
        ) : (
          <div className="chat-markdown">
            <MarkdownBlocks text={message.content} />
            {streaming && <span className="animate-blink ml-0.5 inline-block h-4 w-1.5 bg-tv-accent align-middle" />}
          </div>
        )}
      </div>
    </div>
  );
});
