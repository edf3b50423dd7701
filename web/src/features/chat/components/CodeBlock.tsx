import { toJsxRuntime } from 'hast-util-to-jsx-runtime';
import { common, createLowlight } from 'lowlight';
import { Copy } from 'lucide-react';
import { Fragment, useMemo } from 'react';
import { jsx, jsxs } from 'react/jsx-runtime';
import { toast } from 'sonner';

import { Button } from '@/components/ui/button';
import { WithTooltip } from '@/components/ui/tooltip';
import { t } from '@/shared/i18n';

const lowlight = createLowlight(common);

/** One fenced code block: scrolls sideways, highlighted when its language is known, copied as plain text. */
export function CodeBlock({ code, language }: { code: string; language?: string }) {
  const text = code.endsWith('\n') ? code.slice(0, -1) : code;
  const body = useMemo(() => {
    if (!language || !lowlight.registered(language)) return text;
    // The highlighter builds a tree of spans; it is turned into elements, never into HTML text.
    return toJsxRuntime(lowlight.highlight(language, text), { Fragment, jsx, jsxs });
  }, [text, language]);
  const copy = () => {
    navigator.clipboard
      .writeText(text)
      .then(() => toast.success(t('chatCodeCopied')))
      .catch(() => {});
  };
  return (
    <div className="group relative my-2">
      <pre className="overflow-x-auto rounded-md bg-black/30 p-3 text-xs" data-testid="chat-code-block">
        <code className={language ? `hljs language-${language}` : undefined}>{body}</code>
      </pre>
      <WithTooltip label={t('chatCopyCode')}>
        <Button
          variant="ghost"
          size="icon"
          className="absolute top-1.5 right-1.5 size-6 opacity-0 group-hover:opacity-100"
          aria-label={t('chatCopyCode')}
          onClick={copy}
        >
          <Copy className="size-3" />
        </Button>
      </WithTooltip>
    </div>
  );
}
