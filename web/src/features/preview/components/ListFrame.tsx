import { ArrowDown, Trash2 } from 'lucide-react';
import { useEffect, useLayoutEffect, useReducer, useRef, useState, type ReactNode } from 'react';

import { WithTooltip } from '@/shared/ui/tooltip';
import { t } from '@/shared/i18n';
import { cn } from '@/shared/lib/utils';

const FOLLOW_DISTANCE = 30;
// What a row not yet drawn is taken to measure: one line of console text.
const ROW_ESTIMATE = 25;
// Rows are drawn this far beyond either edge of the view, so a scroll shows drawn rows.
const OVERSCAN_PX = 300;

/**
 * Rows drawn only where they can be seen: a flooded console replaces hundreds of
 * rows at a time while a dozen are in view. Each row is measured once drawn.
 */
export interface ListRows {
  count: number;
  keyOf: (index: number) => string;
  render: (index: number) => ReactNode;
}

function MeasuredRow({
  id,
  heights,
  onResize,
  children,
}: {
  id: string;
  heights: Map<string, number>;
  onResize: () => void;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => {
      const h = el.offsetHeight;
      if (h > 0 && heights.get(id) !== h) {
        heights.set(id, h);
        onResize();
      }
    };
    measure();
    // A row opened or closed (a long text, a request's details) changes height.
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, [id, heights, onResize]);
  return <div ref={ref}>{children}</div>;
}

/** The first index whose row ends below `y`. */
function rowAt(offsets: number[], y: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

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
  rows,
  name,
}: {
  filters: ReactNode;
  count: number;
  countLabel: string;
  clearLabel: string;
  onClear: () => void;
  empty: string;
  shown: number;
  children?: ReactNode;
  /** Drawn in place of `children`, only where they can be seen. */
  rows?: ListRows;
  name: string;
}) {
  const listRef = useRef<HTMLDivElement>(null);
  const [follow, setFollow] = useState(true);
  const [view, setView] = useState({ top: 0, height: 0 });
  const heights = useRef(new Map<string, number>()).current;
  const [, remeasured] = useReducer((n: number) => n + 1, 0);

  let body: ReactNode = children;
  let total = 0;
  if (rows) {
    const offsets = new Array<number>(rows.count + 1);
    offsets[0] = 0;
    for (let i = 0; i < rows.count; i++) offsets[i + 1] = offsets[i] + (heights.get(rows.keyOf(i)) ?? ROW_ESTIMATE);
    total = offsets[rows.count];
    // A list that follows its end is about to be scrolled there.
    const top = follow ? Math.max(0, total - view.height) : view.top;
    const start = rowAt(offsets, Math.max(0, top - OVERSCAN_PX));
    const end = Math.min(rows.count, rowAt(offsets, top + view.height + OVERSCAN_PX) + 1);
    const drawn: ReactNode[] = [];
    for (let i = start; i < end; i++) {
      const key = rows.keyOf(i);
      drawn.push(
        <MeasuredRow key={key} id={key} heights={heights} onResize={remeasured}>
          {rows.render(i)}
        </MeasuredRow>,
      );
    }
    body = (
      <>
        <div style={{ height: offsets[start] }} />
        {drawn}
        <div style={{ height: total - offsets[end] }} />
      </>
    );
  }

  // Heights of rows that are gone are forgotten, so a long flood keeps no trace.
  useEffect(() => {
    if (!rows || heights.size <= 2 * rows.count + 100) return;
    const kept = new Set(Array.from({ length: rows.count }, (_, i) => rows.keyOf(i)));
    for (const key of heights.keys()) if (!kept.has(key)) heights.delete(key);
  }, [rows, heights]);

  useLayoutEffect(() => {
    const el = listRef.current;
    if (!el) return;
    const read = () => setView((v) => (v.height === el.clientHeight ? v : { ...v, height: el.clientHeight }));
    read();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(read) : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, []);

  useLayoutEffect(() => {
    const el = listRef.current;
    if (follow && el) el.scrollTop = el.scrollHeight;
  }, [shown, follow, total]);

  const onScroll = () => {
    const el = listRef.current;
    if (!el) return;
    setFollow(el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_DISTANCE);
    setView((v) => (v.top === el.scrollTop ? v : { ...v, top: el.scrollTop }));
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
        {shown === 0 ? <div className="py-6 text-center text-[11px] text-[var(--text-tertiary)]">{empty}</div> : body}
      </div>
    </div>
  );
}
