import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { useVisibleRange } from '@/shared/hooks/useVisibleRange';
import { t } from '@/shared/i18n';
import type { StagedFile } from '@/shared/lib/types';
import { useAppStore } from '@/store';

import { statusByFile, type ListKind } from '../lib/fileRows';
import { stageAll, stageFile, unstageAll, unstageFile } from '../lib/gitActions';
import { refreshGitInfo } from '../lib/gitState';
import { itemOffsets, listItems } from '../lib/listModel';
import { BranchLine } from './BranchLine';
import { CommitBox } from './CommitBox';
import { DiffDialog, type DiffTarget } from './DiffDialog';
import { FileRow, ListHeader } from './FileList';

const NO_FILES: StagedFile[] = [];

function Centred({ text, testId }: { text: string; testId: string }) {
  return (
    <div className="flex flex-1 items-center justify-center p-4 text-[11px] text-tv-text-tertiary" data-testid={testId}>
      {text}
    </div>
  );
}

const onHeaderAction = (list: ListKind) => void (list === 'staged' ? unstageAll() : stageAll());
const onRowAction = (list: ListKind, file: string) => void (list === 'staged' ? unstageFile(file) : stageFile(file));

function FileLists() {
  const info = useAppStore((s) => s.gitInfo);
  const staged = info?.stagedFiles ?? NO_FILES;
  const changes = info?.unstagedFiles ?? NO_FILES;
  const [expanded, setExpanded] = useState<Record<ListKind, boolean>>({ staged: true, changes: true });
  const [diff, setDiff] = useState<DiffTarget | null>(null);
  const items = useMemo(() => listItems(staged, changes, expanded), [staged, changes, expanded]);
  const offsets = useMemo(() => itemOffsets(items), [items]);
  const statuses = useMemo(() => statusByFile(info?.changedFiles), [info?.changedFiles]);
  const scrollRef = useRef<HTMLDivElement>(null);
  const { start, end } = useVisibleRange(scrollRef, offsets);

  const onToggle = useCallback((list: ListKind) => setExpanded((e) => ({ ...e, [list]: !e[list] })), []);
  const onOpen = useCallback((list: ListKind, file: StagedFile) => setDiff({ list, file }), []);

  return (
    <>
      <div
        ref={scrollRef}
        className="relative min-h-0 flex-1 overflow-x-hidden overflow-y-auto"
        data-testid="git-lists"
      >
        <div className="relative" style={{ height: offsets[items.length] }}>
          {items
            .slice(start, end)
            .map((item, i) =>
              item.type === 'header' ? (
                <ListHeader
                  key={`header-${item.list}`}
                  list={item.list}
                  count={item.count}
                  expanded={item.expanded}
                  top={offsets[start + i]}
                  onToggle={onToggle}
                  onAction={onHeaderAction}
                />
              ) : (
                <FileRow
                  key={`${item.list}:${item.file.file}`}
                  list={item.list}
                  file={item.file}
                  status={statuses.get(item.file.file)}
                  top={offsets[start + i]}
                  onAction={onRowAction}
                  onOpen={onOpen}
                />
              ),
            )}
        </div>
      </div>
      <DiffDialog target={diff} onClose={() => setDiff(null)} />
    </>
  );
}

/** Source Control: what changed in the open project, what is staged, and the commit box. */
export function GitPanel() {
  const projectPath = useAppStore((s) => s.projectPath);
  const info = useAppStore((s) => s.gitInfo);

  // Read afresh whenever the panel is placed or the project changes; changes
  // after that arrive through the git feature's subscriptions.
  useEffect(() => {
    if (projectPath) void refreshGitInfo();
  }, [projectPath]);

  if (!info?.isGit) return <Centred text={t('gitNotRepo')} testId="git-not-repo" />;
  const clean = (info.stagedCount ?? 0) + (info.unstagedCount ?? 0) === 0;
  return (
    <div className="flex h-full flex-col" data-testid="git-panel">
      <BranchLine info={info} />
      {clean ? (
        <Centred text={t('gitNoChanges')} testId="git-clean" />
      ) : (
        <>
          <CommitBox />
          <FileLists />
        </>
      )}
    </div>
  );
}
