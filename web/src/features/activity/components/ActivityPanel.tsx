import { FileEdit, FileMinus, FilePlus, FileQuestion, RefreshCw, Terminal } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';

import { t } from '@/shared/i18n';
import { git, listen } from '@/shared/lib/bridge';
import type { ChangedFile } from '@/shared/lib/types';
import { useAppStore } from '@/store';

const SHOWN_FILES = 20;

/** Whole seconds, minutes or hours since `timestamp`, rounded down. */
export function activityAge(timestamp: number, now: number = Date.now()): string {
  const seconds = Math.floor((now - timestamp) / 1000);
  if (seconds < 60) return `${seconds}s`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m`;
  return `${Math.floor(seconds / 3600)}h`;
}

/** Changed files git reports now that it did not report when the project opened. */
export function newChanges(changed: ChangedFile[] | undefined, baseline: string[]): ChangedFile[] {
  if (!changed) return [];
  const before = new Set(baseline);
  return changed.filter((f) => !before.has(f.file));
}

const KINDS: Record<string, { Icon: typeof FileEdit; colour: string }> = {
  modified: { Icon: FileEdit, colour: '#eab308' },
  added: { Icon: FilePlus, colour: '#22c55e' },
  deleted: { Icon: FileMinus, colour: '#ef4444' },
  untracked: { Icon: FileQuestion, colour: '#a1a1a8' },
};

function FileRow({ file }: { file: ChangedFile }) {
  const { Icon, colour } = KINDS[file.kind] ?? KINDS.modified;
  // The colour is data, so it goes on the element rather than into a class.
  const paint = (el: SVGSVGElement | null) => {
    if (el) el.style.color = colour;
  };
  return (
    <div className="flex items-center gap-1.5 px-3 py-0.5" data-testid="activity-file">
      <Icon ref={paint} className="size-3 shrink-0" />
      <span className="truncate font-mono text-[11px]">{file.file}</span>
    </div>
  );
}

export function ActivityPanel() {
  const projectPath = useAppStore((s) => s.projectPath);
  const baseline = useAppStore((s) => s.sessionStartFiles);
  const log = useAppStore((s) => s.activityLog);
  const [changes, setChanges] = useState<ChangedFile[]>([]);

  const recompute = useCallback(() => {
    if (!projectPath) return;
    git
      .getInfo(projectPath)
      .then((info) => setChanges(!info.isGit ? [] : newChanges(info.changedFiles, useAppStore.getState().sessionStartFiles)))
      .catch(() => setChanges([]));
  }, [projectPath]);

  useEffect(() => {
    if (!projectPath) return;
    recompute();
    let stop: (() => void) | null = null;
    let alive = true;
    void listen('git-changed', recompute).then((unlisten) => {
      if (alive) stop = unlisten;
      else unlisten();
    });
    return () => {
      alive = false;
      stop?.();
    };
  }, [projectPath, baseline, recompute]);

  const now = Date.now();
  return (
    <div className="flex h-full flex-col overflow-y-auto py-2" data-testid="activity-panel">
      <div className="flex justify-end px-3">
        <button type="button" aria-label="refresh activity" onClick={recompute} className="text-tv-text-tertiary hover:text-tv-text">
          <RefreshCw className="size-3.5" />
        </button>
      </div>
      {log.length === 0 && changes.length === 0 && <div className="px-3 text-xs text-tv-text-tertiary">{t('noActivityYet')}</div>}
      {log.length > 0 && (
        <section className="mb-3">
          <div className="px-3 py-1 text-[10px] font-medium tracking-wider text-tv-text-tertiary uppercase">{t('commandRun')}</div>
          {log.map((entry) => (
            <div key={entry.id} className="flex items-center gap-1.5 px-3 py-0.5" data-testid="activity-command">
              <Terminal className="size-3 shrink-0 text-tv-accent" />
              <span className="flex-1 truncate font-mono text-[11px]">{entry.label}</span>
              <span className="text-[10px] text-tv-text-tertiary">{activityAge(entry.timestamp, now)}</span>
            </div>
          ))}
        </section>
      )}
      {changes.length > 0 && (
        <section>
          <div className="px-3 py-1 text-[10px] font-medium tracking-wider text-tv-text-tertiary uppercase">
            {t('fileChanged')} ({changes.length})
          </div>
          {changes.slice(0, SHOWN_FILES).map((f) => (
            <FileRow key={f.file} file={f} />
          ))}
          {changes.length > SHOWN_FILES && <div className="px-3 text-[11px] text-tv-text-tertiary">+{changes.length - SHOWN_FILES}...</div>}
        </section>
      )}
    </div>
  );
}
