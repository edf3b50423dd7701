import { toast } from 'sonner';
import { useMemo, useState } from 'react';

import { CommandDialog, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList } from '@/shared/ui/command';
import { FileIcon } from '@/shared/components/icons';
import { t } from '@/shared/i18n';
import { fs } from '@/shared/lib/bridge';
import { errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { relativeToProject, searchFiles, treeFiles } from '../lib/format';

/** Quick open: files of the project's tree by name or path. */
export function FileSearch() {
  const open = useAppStore((s) => s.fileSearchOpen);
  const setOpen = useAppStore((s) => s.setFileSearchOpen);
  const tree = useAppStore((s) => s.fileTree);
  const projectPath = useAppStore((s) => s.projectPath);
  const [query, setQuery] = useState('');
  const files = useMemo(() => treeFiles(tree), [tree]);
  const offered = useMemo(() => searchFiles(files, query), [files, query]);

  const close = () => {
    setOpen(false);
    setQuery('');
  };

  const choose = async (path: string) => {
    close();
    try {
      const text = await fs.readFile(path);
      useAppStore.getState().setOpenFile(path, text);
    } catch (e) {
      toast.error(t('failedToOpenFile'), { description: errorText(e) });
    }
  };

  const heading = query.trim() === '' ? t('files') : `${t('found')}: ${offered.length}`;
  return (
    <CommandDialog
      open={open}
      onOpenChange={(next) => (next ? setOpen(true) : close())}
      title={t('searchFiles')}
      description={t('findFile')}
    >
      <CommandInput
        placeholder={t('fileName')}
        value={query}
        onValueChange={setQuery}
        data-testid="file-search-input"
      />
      <CommandList>
        <CommandEmpty>{t('fileNotFound')}</CommandEmpty>
        {offered.length > 0 && (
          <CommandGroup heading={heading}>
            {offered.map((file) => (
              <CommandItem
                key={file.path}
                value={file.path}
                data-testid="file-search-item"
                data-path={file.path}
                onSelect={() => void choose(file.path)}
              >
                <FileIcon name={file.name} isDir={false} />
                <span className="truncate">{file.name}</span>
                <span className="ml-auto max-w-[200px] truncate font-mono text-[10px] text-[var(--text-tertiary)]">
                  {relativeToProject(file.path, projectPath)}
                </span>
              </CommandItem>
            ))}
          </CommandGroup>
        )}
      </CommandList>
    </CommandDialog>
  );
}
