import { GitBranch } from 'lucide-react';
import { useMemo } from 'react';

import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';

import { formatSize, languageLabel, utf8Length } from '../lib/format';

function Size({ text }: { text: string }) {
  const size = useMemo(() => formatSize(utf8Length(text)), [text]);
  return <span data-testid="status-size">{size}</span>;
}

/** The row along the bottom of the window: branch, cursor, encoding, indentation, language, size. */
export function EditorStatusBar() {
  const gitInfo = useAppStore((s) => s.gitInfo);
  const cursor = useAppStore((s) => s.cursorInfo);
  const tabSize = useAppStore((s) => s.settings.tabSize);
  const language = useAppStore((s) => s.editorTabs.find((x) => x.path === s.activeEditorTab)?.language ?? null);
  const content = useAppStore((s) => s.openFileContent);
  const changed = gitInfo?.changedCount ?? 0;

  // Contained: its size never depends on its text, so the cursor report changing
  // at every keystroke lays out this row alone, not the window around it.
  return (
    <footer
      data-testid="status-bar"
      style={{ contain: 'strict' }}
      className="flex h-6 shrink-0 items-center justify-between gap-4 border-t border-[var(--border-subtle)] bg-[var(--bg-surface)] px-3 text-[11px] whitespace-nowrap text-[var(--text-secondary)]"
    >
      <div className="flex min-w-0 items-center gap-3">
        {gitInfo?.isGit && gitInfo.branch && (
          <span className="flex items-center gap-1" data-testid="status-branch">
            <GitBranch className="size-3" aria-hidden="true" />
            {gitInfo.branch}
            {changed > 0 && (
              <span className="rounded-full bg-white/[0.08] px-1.5 text-[10px] leading-4">{changed}</span>
            )}
          </span>
        )}
        {cursor && (
          <span data-testid="status-cursor">
            {t('statusBarLine')} {cursor.line}, {t('statusBarCol')} {cursor.col}
            {cursor.selected > 0 && ` (${cursor.selected} ${t('statusBarSelected')})`}
          </span>
        )}
      </div>
      {cursor && (
        <div className="flex items-center gap-1.5 text-[var(--text-tertiary)]" data-testid="status-right">
          <span>UTF-8</span>
          <span>·</span>
          <span>
            {t('statusBarSpaces')}: {tabSize}
          </span>
          <span>·</span>
          <span data-testid="status-language">{languageLabel(language ?? 'plaintext')}</span>
          {content !== null && (
            <>
              <span>·</span>
              <Size text={content} />
            </>
          )}
        </div>
      )}
    </footer>
  );
}
