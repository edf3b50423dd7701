import { t } from '@/shared/i18n';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { canCommit, commit } from '../lib/gitActions';

/** The commit message and the button; Ctrl+Enter (or Cmd+Enter) commits too. */
export function CommitBox() {
  const message = useAppStore((s) => s.commitMessage);
  const setMessage = useAppStore((s) => s.setCommitMessage);
  const isCommitting = useAppStore((s) => s.isCommitting);
  const allowed = useAppStore((s) => canCommit(s.commitMessage, s.gitInfo, s.isCommitting));
  return (
    <div className="flex shrink-0 flex-col gap-2 border-b border-white/[0.06] p-2" data-testid="commit-box">
      <textarea
        rows={2}
        value={message}
        placeholder={t('gitCommitPlaceholder')}
        aria-label={t('gitCommitPlaceholder')}
        data-testid="commit-message"
        onChange={(e) => setMessage(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && allowed) {
            e.preventDefault();
            void commit();
          }
        }}
        className="w-full resize-none rounded-md border border-white/[0.08] bg-transparent px-2 py-1.5 font-mono text-[11px] text-tv-text outline-none placeholder:text-tv-text-tertiary focus:border-tv-accent/50"
      />
      <button
        type="button"
        disabled={!allowed}
        data-testid="commit-button"
        onClick={() => void commit()}
        className={cn(
          'h-7 w-full rounded-md bg-tv-accent text-[11px] font-medium text-[#111114] transition-opacity',
          allowed ? 'hover:opacity-90' : 'cursor-default opacity-30',
        )}
      >
        {isCommitting ? t('gitCommitting') : t('gitCommitAction')}
      </button>
    </div>
  );
}
