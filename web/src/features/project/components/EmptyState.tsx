import { Check, ChevronRight, Folder, FolderOpen, Plus } from 'lucide-react';

import { FeatureSlot } from '@/shared/components/FeatureSlot';
import { TalvuIcon } from '@/shared/components/icons';
import { APP_VERSION } from '@/shared/lib/constants';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';

import { openProject } from '../lib/projectOps';

export const PROVIDER_COLOURS: Record<string, string> = {
  google: '#4285F4',
  openai: '#10A37F',
  anthropic: '#D97757',
};

/** A path's folder part: everything up to and including the last "/". */
export function parentOf(path: string): string {
  return path.slice(0, path.lastIndexOf('/') + 1);
}

function ToolMark({ colour, installed }: { colour: string; installed: boolean }) {
  const ref = (el: HTMLSpanElement | null) => {
    if (el) el.style.backgroundColor = colour;
  };
  return (
    <span ref={ref} className="flex size-3.5 shrink-0 items-center justify-center rounded-full">
      {installed && <Check className="size-2.5 text-white" strokeWidth={3} />}
    </span>
  );
}

/** The work area without a project: open one, pick a recent one, see the AI tools. */
export function EmptyState({ onOpenFolder }: { onOpenFolder: () => void }) {
  const recent = useAppStore((s) => s.recentProjects);
  const tools = useAppStore((s) => s.cliTools);
  const ordered = [...tools.filter((x) => x.installed), ...tools.filter((x) => !x.installed)];
  return (
    <div className="relative flex flex-1 items-center justify-center" data-testid="empty-state">
      <div className="flex w-full max-w-[320px] flex-col gap-5">
        <div className="anim-1 flex justify-center animate-float">
          <TalvuIcon size={56} />
        </div>
        <button
          type="button"
          data-testid="open-project"
          onClick={onOpenFolder}
          className="anim-2 flex items-center gap-3 rounded-lg border border-white/[0.08] px-3 py-2.5 text-left hover:bg-white/[0.04]"
        >
          <FolderOpen className="size-4" />
          <span className="flex flex-1 flex-col">
            <span className="text-sm">{t('openProject')}</span>
            <span className="text-xs text-[var(--text-tertiary)]">{t('selectFolder')}</span>
          </span>
          <ChevronRight className="size-4 text-[var(--text-tertiary)]" />
        </button>
        {/* The entrance animation runs on a wrapper: on the button itself its end state
            (fully opaque) would override the disabled look. */}
        <div className="anim-3 flex flex-col">
          <button
            type="button"
            disabled
            data-testid="new-project"
            className="flex items-center gap-3 rounded-lg border border-white/[0.08] px-3 py-2.5 text-left opacity-45"
          >
            <Plus className="size-4" />
            <span className="flex flex-1 flex-col">
              <span className="text-sm">{t('newProject')}</span>
              <span className="text-xs text-[var(--text-tertiary)]">{t('createFromScratch')}</span>
            </span>
            <span className="rounded bg-white/[0.06] px-1.5 py-0.5 text-[10px]">{t('comingSoon')}</span>
          </button>
        </div>
        {recent.length > 0 && (
          <section className="anim-4 flex flex-col gap-1">
            <div className="text-[10px] tracking-wide text-[var(--text-tertiary)] uppercase">{t('recent')}</div>
            {recent.map((p) => (
              <button
                key={p.path}
                type="button"
                data-testid="recent-project"
                className="group flex items-center gap-2 rounded px-2 py-1 text-left text-xs hover:bg-white/[0.04]"
                onClick={() => void openProject(p.path)}
              >
                <Folder className="size-3.5 shrink-0" />
                <span className="truncate">{p.name}</span>
                <span className="invisible min-w-0 truncate font-mono text-[10px] text-[var(--text-tertiary)] group-hover:visible">
                  {parentOf(p.path)}
                </span>
              </button>
            ))}
          </section>
        )}
        <section className="anim-5 flex flex-col gap-1">
          <div className="text-[10px] tracking-wide text-[var(--text-tertiary)] uppercase">{t('aiTools')}</div>
          {ordered.length === 0 && <div className="text-xs text-[var(--text-tertiary)]">{t('searchingTools')}</div>}
          {ordered.map((tool) => (
            <div
              key={tool.bin}
              className={
                tool.installed ? 'flex items-center gap-2 text-xs' : 'flex items-center gap-2 text-xs opacity-30'
              }
            >
              <ToolMark colour={PROVIDER_COLOURS[tool.provider] ?? '#888'} installed={tool.installed} />
              <span className="flex-1">{tool.name}</span>
              {tool.installed && (
                <span className="font-mono text-[10px] text-[var(--text-tertiary)]">{tool.version}</span>
              )}
            </div>
          ))}
        </section>
        <div className="text-center font-mono text-[10px] text-[var(--text-tertiary)]">v{APP_VERSION}</div>
      </div>
      <div className="absolute bottom-3 left-3 w-[200px]">
        <FeatureSlot slot="profile" />
      </div>
    </div>
  );
}
