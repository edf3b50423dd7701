import {
  ChevronDown,
  ChevronRight,
  CircleDashed,
  FileMinus,
  FilePlus,
  FileQuestion,
  Minus,
  Pencil,
  Plus,
  type LucideIcon,
} from 'lucide-react';
import { memo } from 'react';

import { WithTooltip } from '@/shared/ui/tooltip';
import { t, type TranslationKey } from '@/shared/i18n';
import type { StagedFile } from '@/shared/lib/types';

import { kindColour, splitFile, statusLetter, type ListKind } from '../lib/fileRows';
import { HEADER_HEIGHT, ROW_HEIGHT } from '../lib/listModel';

const KIND_ICONS: Record<string, LucideIcon> = {
  modified: Pencil,
  added: FilePlus,
  deleted: FileMinus,
  untracked: FileQuestion,
};

const LISTS: Record<ListKind, { title: TranslationKey; action: TranslationKey; rowAction: string; icon: LucideIcon }> =
  {
    staged: { title: 'gitStagedChanges', action: 'gitUnstageAll', rowAction: 'unstage file', icon: Minus },
    changes: { title: 'gitChanges', action: 'gitStageAll', rowAction: 'stage file', icon: Plus },
  };

/** A list's header: collapses the list, and carries the list-wide action at its end. */
export const ListHeader = memo(function ListHeader({
  list,
  count,
  expanded,
  top,
  onToggle,
  onAction,
}: {
  list: ListKind;
  count: number;
  expanded: boolean;
  top: number;
  onToggle: (list: ListKind) => void;
  onAction: (list: ListKind) => void;
}) {
  const { title, action, icon: Icon } = LISTS[list];
  const Chevron = expanded ? ChevronDown : ChevronRight;
  return (
    <div
      role="button"
      tabIndex={0}
      aria-expanded={expanded}
      data-testid={`git-list-${list}`}
      onClick={() => onToggle(list)}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && (e.key === 'Enter' || e.key === ' ')) {
          e.preventDefault();
          onToggle(list);
        }
      }}
      className="absolute right-0 left-0 flex cursor-pointer items-center gap-1 px-2 text-[11px] font-medium text-tv-text-secondary select-none hover:text-tv-text"
      style={{ top, height: HEADER_HEIGHT }}
    >
      <Chevron className="size-3 shrink-0" />
      <span className="truncate">
        {t(title)} (<span data-testid="git-list-count">{count}</span>)
      </span>
      <WithTooltip label={t(action)} side="left">
        <button
          type="button"
          aria-label={t(action)}
          data-testid={`git-${list === 'staged' ? 'unstage' : 'stage'}-all`}
          className="ml-auto flex size-5 shrink-0 items-center justify-center rounded hover:bg-white/[0.06]"
          onClick={(e) => {
            e.stopPropagation();
            onAction(list);
          }}
          onKeyDown={(e) => e.stopPropagation()}
        >
          <Icon className="size-3.5" />
        </button>
      </WithTooltip>
    </div>
  );
});

/** One file of a list: its kind, name and folder, status letter, and the row's action. */
export const FileRow = memo(function FileRow({
  list,
  file,
  status,
  top,
  onAction,
  onOpen,
}: {
  list: ListKind;
  file: StagedFile;
  status: string | undefined;
  top: number;
  onAction: (list: ListKind, file: string) => void;
  onOpen: (list: ListKind, file: StagedFile) => void;
}) {
  const { dir, name } = splitFile(file.file);
  const Icon = KIND_ICONS[file.kind] ?? CircleDashed;
  const colour = kindColour(file.kind);
  const { rowAction, icon: ActionIcon } = LISTS[list];
  return (
    <div
      data-testid="git-file"
      data-list={list}
      data-file={file.file}
      title={file.file}
      onClick={() => onOpen(list, file)}
      className="group absolute right-0 left-0 flex cursor-pointer items-center gap-1.5 overflow-hidden pr-2 pl-5 hover:bg-white/[0.04]"
      style={{ top, height: ROW_HEIGHT }}
    >
      <Icon className="size-3 shrink-0" style={{ color: colour }} />
      <span className="min-w-0 truncate font-mono text-[10px] text-tv-text" data-testid="git-file-name">
        {name}
      </span>
      {/* The folder gives way first when the row is too narrow. */}
      {dir && <span className="min-w-0 shrink-[100] truncate font-mono text-[10px] text-tv-border">{dir}</span>}
      <button
        type="button"
        aria-label={rowAction}
        data-testid={list === 'staged' ? 'git-unstage-file' : 'git-stage-file'}
        className="ml-auto flex size-4 shrink-0 items-center justify-center rounded text-tv-text-secondary opacity-0 group-hover:opacity-100 hover:bg-white/[0.08] hover:text-tv-text focus-visible:opacity-100"
        onClick={(e) => {
          e.stopPropagation();
          onAction(list, file.file);
        }}
      >
        <ActionIcon className="size-3" />
      </button>
      <span
        className="w-3 shrink-0 text-center font-mono text-[10px] font-medium"
        style={{ color: colour }}
        data-testid="git-file-status"
      >
        {statusLetter(file.kind, list, status)}
      </span>
    </div>
  );
});
