import { Plus, Search, SquareTerminal, X } from 'lucide-react';
import { useRef, useState } from 'react';

import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from '@/shared/ui/context-menu';
import { Popover, PopoverContent, PopoverTrigger } from '@/shared/ui/popover';
import { WithTooltip } from '@/shared/ui/tooltip';
import { TabIconSvg } from '@/shared/components/icons';
import { t } from '@/shared/i18n';
import type { TerminalTab } from '@/shared/lib/types';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { closeTab, reopenTab, spawnTab } from '../lib/tabOps';

const CLOSE_ANIMATION_MS = 150;
const TOOL_ICONS = new Set(['shell', 'claude', 'gemini', 'codex']);

/** The tabs a search text leaves visible: labels containing it, ignoring case. */
export function filterTabs(tabs: TerminalTab[], query: string): TerminalTab[] {
  const q = query.trim().toLowerCase();
  return q ? tabs.filter((tab) => tab.label.toLowerCase().includes(q)) : tabs;
}

function NewTerminalPicker() {
  const [open, setOpen] = useState(false);
  const tools = useAppStore((s) => s.cliTools).filter((tool) => tool.installed);
  const choose = (command: string | null, label: string) => {
    setOpen(false);
    void spawnTab(command, label);
  };
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <button
          type="button"
          data-testid="new-terminal"
          className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-xs text-[var(--text-secondary)] hover:bg-white/[0.04]"
        >
          <Plus className="size-3.5" />
          {t('newTerminal')}
        </button>
      </PopoverTrigger>
      <PopoverContent side="right" align="start" sideOffset={8} className="w-[200px] p-1">
        <button
          type="button"
          data-testid="picker-terminal"
          className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-xs hover:bg-white/[0.06]"
          onClick={() => choose(null, t('terminal'))}
        >
          <TabIconSvg icon="shell" />
          {t('terminal')}
        </button>
        {tools.length > 0 && <div className="my-1 h-px bg-white/[0.06]" />}
        {tools.map((tool) => (
          <button
            key={tool.bin}
            type="button"
            className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-xs hover:bg-white/[0.06]"
            onClick={() => choose(tool.bin, tool.name)}
          >
            <TabIconSvg icon={tool.bin} />
            {tool.name}
          </button>
        ))}
      </PopoverContent>
    </Popover>
  );
}

function StatusDot({ id }: { id: string }) {
  const notified = useAppStore((s) => s.notifiedTabs.has(id));
  const exited = useAppStore((s) => s.exitedTabs.has(id));
  if (notified)
    return (
      <WithTooltip label={t('processFinished')}>
        <span data-status="finished" className="size-1.5 shrink-0 animate-pulse rounded-full bg-[var(--talvu-accent)]" />
      </WithTooltip>
    );
  if (exited)
    return (
      <WithTooltip label={t('processExited')}>
        <span data-status="exited" className="size-1.5 shrink-0 rounded-full bg-white/[0.12]" />
      </WithTooltip>
    );
  return null;
}

interface RowProps {
  tab: TerminalTab;
  index: number;
  active: boolean;
  dragFrom: React.MutableRefObject<number | null>;
}

function TabRow({ tab, index, active, dragFrom }: RowProps) {
  const tabs = useAppStore((s) => s.tabs);
  const exited = useAppStore((s) => s.exitedTabs.has(tab.id));
  const hasHistory = useAppStore((s) => s.closedTabs.length > 0);
  const [editing, setEditing] = useState(false);
  const [closing, setClosing] = useState(false);
  const [dropTarget, setDropTarget] = useState(false);
  const cancelled = useRef(false);
  const renameFromMenu = useRef(false);

  const animateClose = () => {
    if (closing) return;
    setClosing(true);
    setTimeout(() => closeTab(tab.id), CLOSE_ANIMATION_MS);
  };
  // Every rename starts afresh: an earlier Escape must not throw this one away.
  const startRename = () => {
    cancelled.current = false;
    setEditing(true);
  };
  const apply = (value: string) => {
    const label = value.trim();
    if (label) useAppStore.getState().renameTab(tab.id, label);
    setEditing(false);
  };
  const icon = TOOL_ICONS.has(tab.command ?? 'shell') ? (tab.command ?? 'shell') : undefined;

  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div
          role="tab"
          aria-selected={active}
          data-testid="terminal-tab"
          data-tab-id={tab.id}
          draggable={!closing && !editing}
          onClick={() => useAppStore.getState().setActiveTab(tab.id)}
          onDoubleClick={startRename}
          onDragStart={(e) => {
            dragFrom.current = index;
            e.dataTransfer.effectAllowed = 'move';
            e.dataTransfer.setData('text/plain', tab.id);
          }}
          onDragOver={(e) => {
            if (dragFrom.current === null) return;
            e.preventDefault();
            setDropTarget(true);
          }}
          onDragLeave={() => setDropTarget(false)}
          onDrop={(e) => {
            e.preventDefault();
            setDropTarget(false);
            const from = dragFrom.current;
            dragFrom.current = null;
            if (from !== null && from !== index) useAppStore.getState().reorderTabs(from, index);
          }}
          onDragEnd={() => {
            dragFrom.current = null;
          }}
          className={cn(
            'group flex h-9 shrink-0 cursor-default items-center gap-2 rounded-md border-t px-2 text-xs transition-all duration-150',
            active ? 'bg-white/[0.06] text-[var(--text-primary)]' : 'text-[var(--text-secondary)] hover:bg-white/[0.03]',
            dropTarget ? 'border-[var(--talvu-accent)]' : 'border-transparent',
            closing && 'h-0 scale-95 opacity-0',
          )}
        >
          <TabIconSvg icon={icon} />
          {editing ? (
            <input
              autoFocus
              data-testid="rename-input"
              defaultValue={tab.label}
              onFocus={(e) => e.currentTarget.select()}
              onClick={(e) => e.stopPropagation()}
              onKeyDown={(e) => {
                e.stopPropagation();
                if (e.key === 'Enter') apply(e.currentTarget.value);
                if (e.key === 'Escape') {
                  cancelled.current = true;
                  setEditing(false);
                }
              }}
              onBlur={(e) => {
                if (!cancelled.current) apply(e.currentTarget.value);
              }}
              className="min-w-0 flex-1 rounded bg-black/30 px-1 text-xs outline-none"
            />
          ) : (
            <span className={cn('min-w-0 flex-1 truncate', exited && 'opacity-50')} data-testid="tab-label">
              {tab.label}
            </span>
          )}
          <StatusDot id={tab.id} />
          <span
            role="button"
            tabIndex={0}
            aria-label="close tab"
            className="invisible shrink-0 rounded p-0.5 hover:bg-white/[0.08] group-hover:visible"
            onClick={(e) => {
              e.stopPropagation();
              animateClose();
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                e.stopPropagation();
                animateClose();
              }
            }}
          >
            <X className="size-3" />
          </span>
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent
        onCloseAutoFocus={(e) => {
          // The closing menu hands the focus back to the tab row, which would
          // blur a text box opened at once and apply the old label. The box is
          // opened only once the menu is gone, and keeps the focus.
          if (!renameFromMenu.current) return;
          renameFromMenu.current = false;
          e.preventDefault();
          startRename();
        }}
      >
        <ContextMenuItem
          onSelect={() => {
            renameFromMenu.current = true;
          }}
        >
          {t('rename')}
        </ContextMenuItem>
        <ContextMenuSeparator />
        <ContextMenuItem onSelect={animateClose}>{t('close')}</ContextMenuItem>
        <ContextMenuItem
          disabled={tabs.length <= 1}
          onSelect={() => tabs.filter((other) => other.id !== tab.id).forEach((other) => closeTab(other.id))}
        >
          {t('closeOthers')}
        </ContextMenuItem>
        <ContextMenuItem
          disabled={index >= tabs.length - 1}
          onSelect={() => tabs.slice(index + 1).forEach((other) => closeTab(other.id))}
        >
          {t('closeToRight')}
        </ContextMenuItem>
        <ContextMenuItem disabled={!hasHistory} onSelect={() => void reopenTab()}>
          {t('reopenClosedTab')}
        </ContextMenuItem>
        <ContextMenuSeparator />
        <ContextMenuItem onSelect={() => void spawnTab(null, t('terminal'))}>{t('newTerminal')}</ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  );
}

/** The column of terminal tabs. */
export function TabBar() {
  const tabs = useAppStore((s) => s.tabs);
  const activeTab = useAppStore((s) => s.activeTab);
  const [query, setQuery] = useState('');
  const dragFrom = useRef<number | null>(null);
  // The filter holds only while its box is shown, so no tab hides behind a
  // search that can no longer be cleared.
  const visible = tabs.length > 1 ? filterTabs(tabs, query) : tabs;

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-1 p-2" role="tablist" aria-orientation="vertical">
      <NewTerminalPicker />
      {tabs.length > 1 && (
        <div className="flex items-center gap-1.5 rounded-md bg-white/[0.03] px-2 py-1">
          <Search className="size-3 text-[var(--text-tertiary)]" />
          <input
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            placeholder={t('searchTerminals')}
            className="min-w-0 flex-1 bg-transparent text-xs outline-none"
          />
        </div>
      )}
      <div className="flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto">
        {visible.map((tab) => (
          <TabRow
            key={tab.id}
            tab={tab}
            index={tabs.indexOf(tab)}
            active={tab.id === activeTab}
            dragFrom={dragFrom}
          />
        ))}
        {tabs.length === 0 && (
          <button
            type="button"
            className="flex items-center gap-2 rounded-md px-2 py-1.5 text-xs text-[var(--text-secondary)] hover:bg-white/[0.04]"
            onClick={() => void spawnTab(null, t('terminal'))}
          >
            <SquareTerminal className="size-3.5" />
            {t('open')}
          </button>
        )}
      </div>
    </div>
  );
}
