import { GitBranch } from 'lucide-react';

import { WithTooltip } from '@/shared/ui/tooltip';
import { AheadBehind } from '@/shared/components/AheadBehind';
import type { GitInfo } from '@/shared/lib/types';

/** Where the panel's changes would go: the branch, its distance to the upstream, and the last commit. */
export function BranchLine({ info }: { info: GitInfo }) {
  return (
    <div
      className="flex h-7 shrink-0 items-center gap-1.5 px-2 text-[11px] text-tv-text-secondary"
      data-testid="git-branch-line"
    >
      <GitBranch className="size-3.5 shrink-0 text-tv-accent" />
      <span className="min-w-0 truncate font-medium text-tv-text" data-testid="git-branch">
        {info.branch}
      </span>
      <AheadBehind ahead={info.ahead} behind={info.behind} testIdPrefix="git" />
      {info.commitHash && (
        <WithTooltip label={info.commitMessage ?? ''} side="bottom">
          <span className="ml-auto shrink-0 font-mono text-[10px] text-tv-text-tertiary" data-testid="git-commit-hash">
            {info.commitHash}
          </span>
        </WithTooltip>
      )}
    </div>
  );
}
