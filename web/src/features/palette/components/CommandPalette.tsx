import { useMemo, useState } from 'react';

import {
  CommandDialog,
  CommandEmpty,
  CommandGroup,
  CommandInput,
  CommandItem,
  CommandList,
  CommandSeparator,
  CommandShortcut,
} from '@/shared/ui/command';
import { t } from '@/shared/i18n';
import type { Viewport } from '@/shared/lib/types';
import { useAppStore } from '@/store';

import { fuzzyScore } from '../lib/shortcuts';

interface Item {
  id: string;
  text: string;
  hint?: string;
  run: () => void;
}

/** The address with any query replaced by a fresh "_r" stamp, so refreshes never pile up. */
export function refreshedAddress(url: string, now: number = Date.now()): string {
  const q = url.indexOf('?');
  return `${q < 0 ? url : url.slice(0, q)}?_r=${now}`;
}

export function CommandPalette({
  onSpawnTab,
  onOpenFolder,
  onCloseProject,
}: {
  onSpawnTab: (command: string | null, label: string) => void;
  onOpenFolder: () => void;
  onCloseProject: () => void;
}) {
  const open = useAppStore((s) => s.commandPaletteOpen);
  const setOpen = useAppStore((s) => s.setCommandPaletteOpen);
  const tools = useAppStore((s) => s.cliTools);
  const sidebarOpen = useAppStore((s) => s.sidebarOpen);
  const previewUrl = useAppStore((s) => s.previewUrl);
  const [query, setQuery] = useState('');

  const groups = useMemo(() => {
    const s = () => useAppStore.getState() as ReturnType<typeof useAppStore.getState> & { setViewport?: (v: Viewport) => void };
    const viewport = (v: Viewport) => () => {
      const st = s();
      if (st.setViewport) st.setViewport(v);
      else useAppStore.setState({ viewport: v });
    };
    const terminal: Item[] = [
      { id: 'new-terminal', text: t('newTerminal'), hint: '⌘T', run: () => onSpawnTab(null, t('terminal')) },
      ...tools.filter((x) => x.installed).map((x) => ({ id: `run-${x.bin}`, text: `${t('run')} ${x.name}`, run: () => onSpawnTab(x.bin, x.name) })),
    ];
    const view: Item[] = [
      { id: 'sidebar', text: sidebarOpen ? t('hideSidebar') : t('showSidebar'), hint: '⌘B', run: () => s().toggleSidebar() },
      { id: 'desktop', text: t('desktop'), run: viewport('desktop') },
      { id: 'tablet', text: t('tablet'), run: viewport('tablet') },
      { id: 'mobile', text: t('mobile'), run: viewport('mobile') },
      ...(previewUrl ? [{ id: 'refresh-preview', text: t('refreshPreview'), run: () => s().setPreviewUrl(refreshedAddress(previewUrl)) }] : []),
    ];
    const project: Item[] = [
      { id: 'open-project', text: `${t('openProject')}…`, run: onOpenFolder },
      { id: 'close-project', text: t('closeProject'), run: onCloseProject },
      { id: 'settings', text: t('settings'), hint: '⌘,', run: () => s().setSettingsOpen(true) },
    ];
    return [
      { heading: t('terminal'), items: terminal },
      { heading: t('view'), items: view },
      { heading: t('project'), items: project },
    ];
  }, [tools, sidebarOpen, previewUrl, onSpawnTab, onOpenFolder, onCloseProject]);

  const shown = groups
    .map((g) => ({
      ...g,
      items: g.items
        .map((item) => ({ item, score: fuzzyScore(item.text, query) }))
        .filter((x) => x.score !== null)
        .sort((a, b) => (b.score ?? 0) - (a.score ?? 0))
        .map((x) => x.item),
    }))
    .filter((g) => g.items.length > 0);

  const choose = (item: Item) => {
    item.run();
    setOpen(false);
  };

  return (
    <CommandDialog
      open={open}
      onOpenChange={(next) => {
        setOpen(next);
        if (!next) setQuery('');
      }}
      title={t('commandPalette')}
      description={t('searchCommandsDesc')}
      // The palette ranks its own items by a fuzzy match of their texts.
      shouldFilter={false}
    >
      <CommandInput placeholder={t('searchCommands')} value={query} onValueChange={setQuery} data-testid="palette-input" />
      <CommandList className="max-h-[300px]" data-testid="palette">
        <CommandEmpty>{t('nothingFound')}</CommandEmpty>
        {shown.map((g, i) => (
          <div key={g.heading}>
            {i > 0 && <CommandSeparator />}
            <CommandGroup heading={g.heading}>
              {g.items.map((item) => (
                <CommandItem key={item.id} value={item.id} onSelect={() => choose(item)} data-testid={`palette-${item.id}`}>
                  {item.text}
                  {item.hint && <CommandShortcut>{item.hint}</CommandShortcut>}
                </CommandItem>
              ))}
            </CommandGroup>
          </div>
        ))}
      </CommandList>
    </CommandDialog>
  );
}
