import { ChevronDown } from 'lucide-react';
import { memo, useMemo, useState } from 'react';

import { t } from '@/shared/i18n';
import type { NetworkEntry } from '@/shared/lib/types';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { displayPath, formatClock, formatDuration, formatSize, statusTone, type StatusTone } from '../lib/format';
import { FilterButton, ListFrame } from './ListFrame';

type TypeFilter = 'all' | 'fetch' | 'xhr';

const METHOD_COLOURS: Record<string, string> = {
  GET: 'text-[oklch(76.5%_0.177_163.223)]',
  POST: 'text-[oklch(74.6%_0.16_232.661)]',
  PUT: 'text-[oklch(82.8%_0.189_84.429)]',
  PATCH: 'text-[oklch(70.2%_0.183_293.541)]',
  DELETE: 'text-[oklch(70.4%_0.191_22.216)]',
  HEAD: 'text-[var(--text-tertiary)]',
  OPTIONS: 'text-[var(--text-tertiary)]',
};

const TONE: Record<StatusTone, string> = {
  none: 'text-[var(--text-tertiary)]',
  red: 'text-[oklch(70.4%_0.191_22.216)]',
  amber: 'text-[oklch(82.8%_0.189_84.429)]',
  sky: 'text-[oklch(74.6%_0.16_232.661)]',
  emerald: 'text-[oklch(76.5%_0.177_163.223)]',
  secondary: 'text-[var(--text-secondary)]',
};

export const isFailedRequest = (e: Pick<NetworkEntry, 'error' | 'status'>) =>
  e.error !== null || (e.status !== null && e.status >= 400);

const NetworkRow = memo(function NetworkRow({ entry }: { entry: NetworkEntry }) {
  const [open, setOpen] = useState(false);
  const method = entry.method.toUpperCase();
  const tone = TONE[statusTone(entry.status)];
  return (
    <div
      className={cn(
        'border-b border-white/[0.03] font-mono text-[11px] leading-[18px]',
        isFailedRequest(entry) && 'bg-[oklch(63.7%_0.237_25.331/0.04)]',
      )}
      data-testid="network-row"
      data-status={entry.status ?? ''}
    >
      <button
        type="button"
        className="flex w-full items-center gap-2 px-2 text-left"
        onClick={() => setOpen((o) => !o)}
      >
        <span className="shrink-0 text-[var(--text-tertiary)]">{formatClock(entry.startTime)}</span>
        <span className={cn('w-[5ch] shrink-0 font-bold', METHOD_COLOURS[method] ?? 'text-[var(--text-secondary)]')}>
          {method}
        </span>
        <span className={cn('w-[3ch] shrink-0 text-right', tone)} data-testid="network-status">
          {entry.status ?? '—'}
        </span>
        <span className="min-w-0 flex-1 truncate text-[var(--text-secondary)]" data-testid="network-path">
          {displayPath(entry.url)}
        </span>
        <span className="shrink-0 text-[9px] text-[var(--text-tertiary)] uppercase">{entry.type}</span>
        <span className="w-[5ch] shrink-0 text-right text-[var(--text-tertiary)]">
          {formatDuration(entry.duration)}
        </span>
        <span className="w-[6ch] shrink-0 text-right text-[var(--text-tertiary)]">
          {formatSize(entry.responseSize)}
        </span>
        <ChevronDown className={cn('size-3 shrink-0 text-[var(--text-tertiary)]', open && 'rotate-180')} />
      </button>
      {open && (
        <div className="px-2 pb-1 text-[10px] text-[var(--text-secondary)]" data-testid="network-details">
          <div className="break-all">
            {method} {entry.url}
          </div>
          {entry.error && (
            <div className="text-[oklch(70.4%_0.191_22.216)]">
              {t('networkError')}: {entry.error}
            </div>
          )}
          {entry.statusText && (
            <div>
              {t('networkStatus')}: <span className={tone}>{entry.status}</span> {entry.statusText}
            </div>
          )}
          {entry.duration !== null && (
            <div>
              {t('networkDuration')}: {formatDuration(entry.duration)}
            </div>
          )}
          {entry.responseSize !== null && (
            <div>
              {t('networkSize')}: {formatSize(entry.responseSize)}
            </div>
          )}
        </div>
      )}
    </div>
  );
});

export function NetworkPanel() {
  const entries = useAppStore((s) => s.networkEntries);
  // The type filter belongs to this view and starts over whenever it is shown.
  const [filter, setFilter] = useState<TypeFilter>('all');
  const shown = useMemo(
    () => (filter === 'all' ? entries : entries.filter((e) => e.type === filter)),
    [entries, filter],
  );
  const counts = useMemo(() => {
    let fetch = 0;
    let xhr = 0;
    for (const e of entries) {
      if (e.type === 'fetch') fetch++;
      else if (e.type === 'xhr') xhr++;
    }
    return { fetch, xhr };
  }, [entries]);

  return (
    <ListFrame
      name="network"
      filters={
        <>
          <FilterButton active={filter === 'all'} onClick={() => setFilter('all')} testId="network-filter-all">
            {t('filterAll')}
          </FilterButton>
          <FilterButton active={filter === 'fetch'} onClick={() => setFilter('fetch')} testId="network-filter-fetch">
            {t('filterFetch')}
            {counts.fetch > 0 && <span className="text-[var(--text-tertiary)]">{counts.fetch}</span>}
          </FilterButton>
          <FilterButton active={filter === 'xhr'} onClick={() => setFilter('xhr')} testId="network-filter-xhr">
            {t('filterXhr')}
            {counts.xhr > 0 && <span className="text-[var(--text-tertiary)]">{counts.xhr}</span>}
          </FilterButton>
        </>
      }
      count={shown.length}
      countLabel={t('requests')}
      clearLabel={t('clearNetwork')}
      onClear={() => useAppStore.getState().clearNetwork()}
      empty={t('noNetworkRequests')}
      shown={shown.length}
    >
      {shown.map((e) => (
        <NetworkRow key={e.id} entry={e} />
      ))}
    </ListFrame>
  );
}
