import { ChevronRight } from 'lucide-react';
import { Fragment } from 'react';

import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { breadcrumbParts } from '../lib/format';

export function EditorBreadcrumb({ path }: { path: string }) {
  const projectPath = useAppStore((s) => s.projectPath);
  const parts = breadcrumbParts(path, projectPath);
  return (
    <div
      data-testid="editor-breadcrumb"
      className="flex h-6 shrink-0 items-center gap-1 overflow-x-auto border-b border-[var(--border-subtle)] bg-[var(--bg-surface)] px-3 text-[11px] whitespace-nowrap"
    >
      {parts.map((part, i) => (
        <Fragment key={i}>
          {i > 0 && <ChevronRight className="size-3 shrink-0 text-[var(--text-tertiary)]" aria-hidden="true" />}
          <span
            className={cn(
              i === parts.length - 1 ? 'font-medium text-[var(--text-primary)]' : 'text-[var(--text-tertiary)]',
            )}
          >
            {part}
          </span>
        </Fragment>
      ))}
    </div>
  );
}
