import { ArrowDown, Trash2 } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';

import { WithTooltip } from '@/shared/ui/tooltip';
import { t } from '@/shared/i18n';
import { cn } from '@/shared/lib/utils';

const FOLLOW_DISTANCE = 30;

export function FilterButton({
  active,
  onClick,
  children,
  testId,
}: {
  active: boolean;
  onClick: () => void;
  children: ReactNode;
  testId?: string;
}) {
  return (
    <button
      type="button"
      aria-pressed={active}
      data-testid={testId}
      onClick={onClick}
      className={cn(
        'flex items-center gap-1 rounded px-1.5 py-0.5 text-[10px] text-[var(--text-tertiary)] hover:text-[var(--text-secondary)]',
        active && 'bg-white/[0.08] text-[var(--text-primary)] hover:text-[var(--text-primary)]',
      )}
    >
      {children}
    </button>
  );
}

function IconButton({
  label,
  onClick,
  children,
  testId,
}: {
  label: string;
  onClick: () => void;
  children: ReactNode;
  testId?: string;
}) {
  return (
    <WithTooltip label={label} side="top">
      <button
        type="button"
        aria-label={label}
        data-testid={testId}
        onClick={onClick}
        className="flex size-6 items-center justify-center rounded-md text-[var(--text-tertiary)] hover:bg-white/[0.06] hover:text-[var(--text-primary)] [&_svg]:size-3.5"
      >
        {children}
      </button>
    </WithTooltip>
  );
}

/**
 * The frame the console and network lists share: filters, a count, and a list
 * that follows its end while the user has not scrolled away from it.
 */
export function ListFrame({
  filters,
  count,
  countLabel,
  clearLabel,
  onClear,
  empty,
  shown,
  children,
  name,
}: {
  filters: ReactNode;
  count: number;
  countLabel: string;
  clearLabel: string;
  onClear: () => void;
  empty: string;
  shown: number;
  children: ReactNode;
  name: string;
}) {
  const listRef = useRef<HTMLDivElement>(null);
  const [follow, setFollow] = useState(true);

  useLayoutEffect(() => {
    const el = listRef.current;
    if (follow && el) el.scrollTop = el.scrollHeight;
  }, [shown, follow]);

  const onScroll = () => {
    const el = listRef.current;
    if (el) setFollow(el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_DISTANCE);
  };

  return (
    <div className="flex flex-col" data-testid={`${name}-panel`}>
      <div className="flex h-8 shrink-0 items-center gap-1 border-b border-white/[0.06] px-2">
        <div className="flex min-w-0 flex-1 items-center gap-0.5 overflow-hidden">{filters}</div>
        <span className="text-[10px] text-[var(--text-tertiary)]" data-testid={`${name}-count`}>
          {count} {countLabel}
        </span>
        {!follow && (
          <IconButton
            label={t('scrollToBottom')}
            onClick={() => {
              setFollow(true);
              const el = listRef.current;
              if (el) el.scrollTop = el.scrollHeight;
            }}
          >
            <ArrowDown />
          </IconButton>
        )}
        <IconButton label={clearLabel} onClick={onClear} testId={`${name}-clear`}>
          <Trash2 />
        </IconButton>
      </div>
      <div
        ref={listRef}
        onScroll={onScroll}
        className="max-h-[300px] min-h-[80px] overflow-y-auto"
        data-testid={`${name}-list`}
      >
        {shown === 0 ? (
          <div className="py-6 text-center text-[11px] text-[var(--text-tertiary)]">{empty}</div>
        ) : (
          children
        )}
      </div>
    </div>
  );
}
