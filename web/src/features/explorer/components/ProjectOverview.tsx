import {
  CircleDashed,
  FileQuestion,
  GitBranch,
  GitCommitHorizontal,
  Layers,
  Minus,
  Pencil,
  Plus,
  type LucideIcon,
} from 'lucide-react';
import { useEffect, useState } from 'react';

import { Badge } from '@/shared/ui/badge';
import { Separator } from '@/shared/ui/separator';
import { AheadBehind } from '@/shared/components/AheadBehind';
import { t } from '@/shared/i18n';
import { git } from '@/shared/lib/bridge';
import type { GitInfo, ProjectStats } from '@/shared/lib/types';
import { errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import {
  barPercent,
  extensionColour,
  formatSize,
  OVERVIEW_CHANGES_SHOWN,
  OVERVIEW_EXTENSIONS_SHOWN,
} from '../lib/overview';

const KIND_ICONS: Record<string, { icon: LucideIcon; colour: string }> = {
  modified: { icon: Pencil, colour: '#eab308' },
  added: { icon: Plus, colour: '#22c55e' },
  deleted: { icon: Minus, colour: '#ef4444' },
  untracked: { icon: FileQuestion, colour: '#a1a1a8' },
};
const OTHER_KIND = { icon: CircleDashed, colour: '#a1a1a8' };

function GitSection({ info }: { info: GitInfo }) {
  const changed = info.changedFiles ?? [];
  const changedCount = info.changedCount ?? changed.length;
  return (
    <section className="flex flex-col gap-2" data-testid="overview-git">
      <div className="flex items-center gap-1.5 text-[11px] font-medium text-tv-text">
        <GitBranch className="size-3.5 shrink-0 text-tv-accent" />
        <span className="truncate" data-testid="overview-branch">
          {info.branch}
        </span>
        <AheadBehind ahead={info.ahead} behind={info.behind} testIdPrefix="overview" />
      </div>
      {info.commitHash && (
        <div className="flex min-w-0 items-center gap-1.5 text-[10px] text-tv-text-secondary">
          <GitCommitHorizontal className="size-3.5 shrink-0" />
          <span className="shrink-0 font-mono" data-testid="overview-commit-hash">
            {info.commitHash}
          </span>
          <span className="truncate">{info.commitMessage}</span>
        </div>
      )}
      {changed.length > 0 ? (
        <div className="flex flex-col gap-0.5" data-testid="overview-changes">
          <div className="text-[11px] text-tv-text-secondary">
            {t('gitChanges')} ({changedCount})
          </div>
          {changed.slice(0, OVERVIEW_CHANGES_SHOWN).map((f) => {
            const { icon: Icon, colour } = KIND_ICONS[f.kind] ?? OTHER_KIND;
            return (
              <div key={f.file} className="flex min-w-0 items-center gap-1.5" data-testid="overview-change">
                <Icon className="size-3 shrink-0" style={{ color: colour }} />
                <span className="truncate font-mono text-[10px] text-tv-text-secondary">{f.file}</span>
              </div>
            );
          })}
          {changedCount > OVERVIEW_CHANGES_SHOWN && (
            <div className="text-[10px] text-tv-text-tertiary" data-testid="overview-more">
              +{changedCount - OVERVIEW_CHANGES_SHOWN} {t('andMore')}
            </div>
          )}
        </div>
      ) : (
        <div className="text-[11px] text-tv-text-tertiary">{t('gitNoChanges')}</div>
      )}
    </section>
  );
}

function StatsSection({ stats }: { stats: ProjectStats }) {
  const extensions = stats.extensions.slice(0, OVERVIEW_EXTENSIONS_SHOWN);
  const first = extensions[0]?.count ?? 0;
  return (
    <section className="flex flex-col gap-3" data-testid="overview-stats">
      <div className="flex flex-wrap gap-x-3 gap-y-1 text-[11px] text-tv-text-secondary">
        <span data-testid="overview-files">
          {stats.totalFiles} {t('filesCount')}
        </span>
        <span data-testid="overview-folders">
          {stats.totalDirs} {t('foldersCount')}
        </span>
        <span data-testid="overview-size">{formatSize(stats.totalSizeBytes)}</span>
      </div>
      {stats.stack.length > 0 && (
        <div className="flex flex-wrap items-center gap-1" data-testid="overview-stack">
          <Layers className="size-3.5 text-tv-text-tertiary" />
          {stats.stack.map((name) => (
            <Badge key={name} variant="secondary" className="px-1.5 py-0 text-[10px]">
              {name}
            </Badge>
          ))}
        </div>
      )}
      {extensions.length > 0 && (
        <div className="flex flex-col" data-testid="overview-extensions">
          {extensions.map(({ ext, count }) => (
            <div key={ext} className="flex h-4 items-center gap-2">
              <span className="w-8 shrink-0 text-right font-mono text-[10px] text-tv-text-secondary">.{ext}</span>
              <div className="h-1.5 flex-1 overflow-hidden rounded-full bg-white/[0.04]">
                <div
                  className="h-full rounded-full opacity-70 transition-[width] duration-500"
                  style={{ width: `${barPercent(count, first)}%`, backgroundColor: extensionColour(ext) }}
                />
              </div>
              <span className="w-8 shrink-0 text-[10px] text-tv-text-tertiary">{count}</span>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

/**
 * The project at a glance: its git state and what it is made of. The git state is
 * the store's record, which the git feature keeps current at each change (the
 * working tree's as well as the repository's): a read of its own would run a
 * second status of the same tree each time. The statistics are read once per project.
 */
export function ProjectOverview() {
  const projectPath = useAppStore((s) => s.projectPath);
  const info = useAppStore((s) => s.gitInfo);
  const [stats, setStats] = useState<ProjectStats | null>(null);

  useEffect(() => {
    if (!projectPath) return;
    let alive = true;
    // Another project's figures are never shown under this one's name.
    setStats(null);
    git.getStats(projectPath).then(
      (next) => alive && setStats(next),
      (e) => console.error('[ProjectOverview]', errorText(e)),
    );
    return () => {
      alive = false;
    };
  }, [projectPath]);

  if (!stats && !info) return null;
  const showGit = info?.isGit === true;
  return (
    <div className="flex h-full flex-col gap-3 overflow-y-auto px-3 pb-3" data-testid="project-overview">
      {showGit && <GitSection info={info} />}
      {showGit && stats && <Separator />}
      {stats && <StatsSection stats={stats} />}
    </div>
  );
}
