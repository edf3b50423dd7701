import { Check, ExternalLink } from 'lucide-react';

import { Button } from '@/components/ui/button';
import { t } from '@/shared/i18n';
import { openExternal } from '@/shared/lib/addons';
import type { CliTool } from '@/shared/lib/types';
import { cn } from '@/shared/lib/utils';

export const PROVIDER_COLOURS: Record<string, string> = {
  google: '#4285F4',
  openai: '#10A37F',
  anthropic: '#D97757',
};

/** Each AI tool maker's installation page. */
export const INSTALL_PAGES: Record<string, string> = {
  claude: 'https://docs.anthropic.com/en/docs/claude-code/setup',
  codex: 'https://github.com/openai/codex',
  gemini: 'https://github.com/google-gemini/gemini-cli',
};

export function ToolMark({ colour, installed }: { colour: string; installed: boolean }) {
  // The colour comes from data, so it is set on the element rather than in a class.
  const ref = (el: HTMLSpanElement | null) => {
    if (el) el.style.backgroundColor = colour;
  };
  return (
    <span ref={ref} className={cn('flex size-3.5 shrink-0 items-center justify-center rounded-full', !installed && 'opacity-25')}>
      {installed && <Check className="size-2.5 text-white" strokeWidth={3} />}
    </span>
  );
}

/** Installed tools first with their versions, then the missing ones with their install pages. */
export function AiToolList({ tools }: { tools: CliTool[] }) {
  const ordered = [...tools.filter((x) => x.installed), ...tools.filter((x) => !x.installed)];
  return (
    <div className="flex flex-col gap-1.5">
      {ordered.map((tool) => (
        <div key={tool.bin} className="flex items-center gap-2 text-sm" data-testid="ai-tool" data-installed={tool.installed}>
          <ToolMark colour={PROVIDER_COLOURS[tool.provider] ?? '#888'} installed={tool.installed} />
          <span className={cn('flex-1', !tool.installed && 'text-tv-text-tertiary')}>{tool.name}</span>
          {tool.installed ? (
            <span className="font-mono text-[10px] text-tv-text-tertiary">{tool.version}</span>
          ) : (
            INSTALL_PAGES[tool.bin] && (
              <Button
                variant="ghost"
                size="sm"
                className="h-6 text-xs text-tv-accent"
                onClick={() => void openExternal(INSTALL_PAGES[tool.bin]).catch(() => {})}
              >
                {t('onboardingCliInstall')}
                <ExternalLink className="size-3" />
              </Button>
            )
          )}
        </div>
      ))}
    </div>
  );
}
