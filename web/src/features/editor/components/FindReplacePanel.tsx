import { useEffect, useRef, useState } from 'react';

import { WithTooltip } from '@/shared/ui/tooltip';
import { t } from '@/shared/i18n';
import { cn } from '@/shared/lib/utils';

import type { MatchState, SearchParams } from '../lib/search';

export interface FindReplaceProps {
  open: boolean;
  showReplace: boolean;
  /** Changes of this object (not only of its text) put the query into the box again. */
  initial: { query: string };
  matches: MatchState;
  onSearch: (params: SearchParams) => void;
  onMove: (direction: 'next' | 'previous') => void;
  onReplace: (params: SearchParams, all: boolean) => void;
  onClose: () => void;
}

const inputClass =
  'h-7 min-w-0 flex-1 rounded border border-[var(--border-default)] bg-[var(--bg-base-solid)] px-2 text-xs text-[var(--text-primary)] outline-none placeholder:text-[var(--text-tertiary)] focus:border-[var(--border-focus)]';

function IconButton({
  label,
  testId,
  pressed,
  onClick,
  children,
}: {
  label: string;
  testId: string;
  pressed?: boolean;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <WithTooltip label={label}>
      <button
        type="button"
        aria-label={label}
        aria-pressed={pressed}
        data-testid={testId}
        onClick={onClick}
        className={cn(
          'flex h-7 min-w-6 shrink-0 items-center justify-center rounded px-1 font-mono text-xs hover:bg-white/[0.06]',
          pressed ? 'bg-white/[0.1] text-[var(--text-primary)]' : 'text-[var(--text-secondary)]',
        )}
      >
        {children}
      </button>
    </WithTooltip>
  );
}

/** The find-and-replace box over the editor area. */
export function FindReplacePanel({
  open,
  showReplace,
  initial,
  matches,
  onSearch,
  onMove,
  onReplace,
  onClose,
}: FindReplaceProps) {
  const [query, setQuery] = useState('');
  const [replace, setReplace] = useState('');
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [regexp, setRegexp] = useState(false);
  const queryRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    setQuery(initial.query);
    const frame = requestAnimationFrame(() => {
      queryRef.current?.focus();
      queryRef.current?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, [open, initial]);

  if (!open) return null;

  const params = (patch: Partial<SearchParams> = {}): SearchParams => ({
    query,
    caseSensitive,
    regexp,
    replace,
    ...patch,
  });
  const label =
    matches.count > 0
      ? `${matches.current} ${t('findReplaceOf')} ${matches.count}`
      : query
        ? t('findReplaceNoResults')
        : '';

  return (
    <div
      data-testid="find-replace"
      className="absolute top-2 right-2 z-20 flex w-[320px] flex-col gap-1.5 rounded-md border border-[var(--border-default)] bg-[var(--bg-surface)] p-2 shadow-lg backdrop-blur"
    >
      <div className="flex items-center gap-0.5">
        <input
          ref={queryRef}
          value={query}
          placeholder={t('findReplaceFind')}
          data-testid="find-input"
          className={inputClass}
          onChange={(e) => {
            setQuery(e.target.value);
            onSearch(params({ query: e.target.value }));
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter' || e.key === 'ArrowDown' || e.key === 'ArrowUp') {
              e.preventDefault();
              onMove(e.key === 'ArrowUp' || (e.key === 'Enter' && e.shiftKey) ? 'previous' : 'next');
            } else if (e.key === 'Escape') {
              e.preventDefault();
              onClose();
            }
          }}
        />
        {(
          [
            ['caseSensitive', t('findReplaceMatchCase'), 'find-case', 'Aa', caseSensitive, setCaseSensitive],
            ['regexp', t('findReplaceRegex'), 'find-regex', '.*', regexp, setRegexp],
          ] as const
        ).map(([option, name, testId, text, on, setOn]) => (
          <IconButton
            key={option}
            label={name}
            testId={testId}
            pressed={on}
            onClick={() => {
              setOn(!on);
              onSearch(params({ [option]: !on }));
            }}
          >
            {text}
          </IconButton>
        ))}
        <span
          className="min-w-[50px] shrink-0 text-center text-[11px] text-[var(--text-secondary)]"
          data-testid="find-label"
        >
          {label}
        </span>
        <IconButton label={t('findReplacePrevious')} testId="find-previous" onClick={() => onMove('previous')}>
          ↑
        </IconButton>
        <IconButton label={t('findReplaceNext')} testId="find-next" onClick={() => onMove('next')}>
          ↓
        </IconButton>
        <IconButton label={t('findReplaceClose')} testId="find-close" onClick={onClose}>
          ×
        </IconButton>
      </div>
      {showReplace && (
        <div className="flex items-center gap-1">
          <input
            value={replace}
            placeholder={t('findReplaceReplace')}
            data-testid="replace-input"
            className={inputClass}
            onChange={(e) => setReplace(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                onReplace(params(), false);
              } else if (e.key === 'Escape') {
                e.preventDefault();
                onClose();
              }
            }}
          />
          <button
            type="button"
            data-testid="replace-one"
            className="h-7 shrink-0 rounded px-2 text-xs text-[var(--text-secondary)] hover:bg-white/[0.06]"
            onClick={() => onReplace(params(), false)}
          >
            {t('findReplaceReplace')}
          </button>
          <button
            type="button"
            data-testid="replace-all"
            className="h-7 shrink-0 rounded px-2 text-xs text-[var(--text-secondary)] hover:bg-white/[0.06]"
            onClick={() => onReplace(params(), true)}
          >
            {t('findReplaceReplaceAll')}
          </button>
        </div>
      )}
    </div>
  );
}
