import { ChevronDown } from 'lucide-react';
import { memo, useMemo, useState } from 'react';

import { t } from '@/shared/i18n';
import type { ConsoleEntry } from '@/shared/lib/types';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { formatClock, formatConsoleArgs, isLongText, levelBadge, levelOf } from '../lib/format';
import type { ConsoleFilter } from '../store/previewSlice';
import { FilterButton, ListFrame, type ListRows } from './ListFrame';

const FILTERS: Array<{ id: ConsoleFilter; key: Parameters<typeof t>[0] }> = [
  { id: 'all', key: 'filterAll' },
  { id: 'error', key: 'filterErrors' },
  { id: 'warn', key: 'filterWarnings' },
  { id: 'log', key: 'filterLogs' },
  { id: 'info', key: 'filterInfo' },
  { id: 'debug', key: 'filterDebug' },
];

const LEVEL_STYLE = {
  log: { text: 'text-[var(--text-secondary)]', badge: 'text-[var(--text-tertiary)]', row: '' },
  info: { text: 'text-[oklch(74.6%_0.16_232.661)]', badge: 'text-[oklch(74.6%_0.16_232.661/0.7)]', row: '' },
  warn: {
    text: 'text-[oklch(82.8%_0.189_84.429)]',
    badge: 'text-[oklch(82.8%_0.189_84.429/0.7)]',
    row: 'bg-[oklch(76.9%_0.188_70.08/0.04)]',
  },
  error: {
    text: 'text-[oklch(70.4%_0.191_22.216)]',
    badge: 'text-[oklch(70.4%_0.191_22.216/0.7)]',
    row: 'bg-[oklch(63.7%_0.237_25.331/0.04)]',
  },
  debug: { text: 'text-[var(--text-tertiary)]', badge: 'text-[var(--text-tertiary)]', row: '' },
} as const;

const ConsoleRow = memo(function ConsoleRow({ entry }: { entry: ConsoleEntry }) {
  const [open, setOpen] = useState(false);
  const level = levelOf(entry.level);
  const style = LEVEL_STYLE[level];
  const text = useMemo(() => formatConsoleArgs(entry.args), [entry.args]);
  const long = isLongText(text);
  return (
    <div
      className={cn(
        'flex gap-2 border-b border-white/[0.03] px-2 py-[3px] font-mono text-[11px] leading-[18px]',
        style.row,
      )}
      data-testid="console-row"
      data-level={level}
    >
      <span className="shrink-0 text-[var(--text-tertiary)]">{formatClock(entry.timestamp)}</span>
      <span className={cn('w-[3ch] shrink-0 text-right', style.badge)}>{levelBadge(entry.level)}</span>
      <div className="min-w-0 flex-1">
        <div
          data-testid="console-text"
          className={cn(
            'break-all whitespace-pre-wrap',
            style.text,
            long && 'cursor-pointer',
            long && !open && 'line-clamp-3',
          )}
          onClick={long ? () => setOpen((o) => !o) : undefined}
        >
          {text}
        </div>
        {long && !open && (
          <button
            type="button"
            onClick={() => setOpen(true)}
            className="flex items-center gap-0.5 text-[10px] text-[var(--text-tertiary)] hover:text-[var(--text-secondary)]"
          >
            <ChevronDown className="size-3" />
            {t('andMore')}
          </button>
        )}
        {long && open && entry.stack && (
          <pre className="text-[10px] leading-4 break-all whitespace-pre-wrap text-[var(--text-tertiary)]">
            {entry.stack}
          </pre>
        )}
      </div>
    </div>
  );
});

export function ConsolePanel() {
  const logs = useAppStore((s) => s.consoleLogs);
  const filter = useAppStore((s) => s.consoleFilter);
  const shown = useMemo(
    () => (filter === 'all' ? logs : logs.filter((e) => levelOf(e.level) === filter)),
    [logs, filter],
  );
  const counts = useMemo(() => {
    let error = 0;
    let warn = 0;
    for (const e of logs) {
      if (e.level === 'error') error++;
      else if (e.level === 'warn') warn++;
    }
    return { error, warn };
  }, [logs]);
  const setFilter = useAppStore((s) => s.setConsoleFilter);
  const rows = useMemo<ListRows>(
    () => ({
      count: shown.length,
      keyOf: (i) => shown[i].id,
      render: (i) => <ConsoleRow entry={shown[i]} />,
    }),
    [shown],
  );

  return (
    <ListFrame
      name="console"
      filters={FILTERS.map(({ id, key }) => (
        <FilterButton key={id} active={filter === id} onClick={() => setFilter(id)} testId={`console-filter-${id}`}>
          {t(key)}
          {id === 'error' && counts.error > 0 && (
            <span className="text-[oklch(70.4%_0.191_22.216/0.7)]">{counts.error}</span>
          )}
          {id === 'warn' && counts.warn > 0 && (
            <span className="text-[oklch(82.8%_0.189_84.429/0.7)]">{counts.warn}</span>
          )}
        </FilterButton>
      ))}
      count={shown.length}
      countLabel={t('logs')}
      clearLabel={t('clearConsole')}
      onClear={() => useAppStore.getState().clearConsole()}
      empty={t('noConsoleLogs')}
      shown={shown.length}
      rows={rows}
    />
  );
}
