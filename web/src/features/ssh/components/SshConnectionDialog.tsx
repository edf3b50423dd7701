import { KeyRound } from 'lucide-react';
import { useEffect, useState } from 'react';
import { toast } from 'sonner';

import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { t } from '@/shared/i18n';
import { homeDir } from '@/shared/lib/addons';
import { fs, ssh } from '@/shared/lib/bridge';
import type { SavedSshConnection, SshAuthMethod, SshConnectionConfig } from '@/shared/lib/types';
import { cn, errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

const HIDDEN_KEY_FILES = ['config', 'authorized_keys'];

/** Private keys among a `.ssh` listing: files that are not public keys, host lists or configuration. */
export function keyFiles(entries: Array<{ name: string; path: string; isDir: boolean }>): string[] {
  return entries
    .filter((e) => !e.isDir && !e.name.endsWith('.pub') && !e.name.endsWith('known_hosts') && !e.name.endsWith('known_hosts.old') && !HIDDEN_KEY_FILES.includes(e.name))
    .map((e) => e.path);
}

function SshKeyBrowser({ onPick }: { onPick: (path: string) => void }) {
  const [keys, setKeys] = useState<string[]>([]);
  useEffect(() => {
    let alive = true;
    homeDir()
      .then((home) => fs.readDir(`${home.replace(/\/$/, '')}/.ssh`, null))
      .then((entries) => {
        if (alive) setKeys(keyFiles(entries as Array<{ name: string; path: string; isDir: boolean }>));
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, []);
  if (keys.length === 0) return null;
  return (
    <div className="flex flex-col gap-1" data-testid="ssh-key-browser">
      <span className="text-[10px] text-tv-text-tertiary">{t('sshDetectedKeys')}</span>
      {keys.map((path) => (
        <button key={path} type="button" onClick={() => onPick(path)} className="flex items-center gap-1.5 truncate text-left font-mono text-[11px] hover:text-tv-accent" data-testid="ssh-detected-key">
          <KeyRound className="size-3 shrink-0" />
          <span className="truncate">{path.replace(/^.*\/\.ssh\//, '~/.ssh/')}</span>
        </button>
      ))}
    </div>
  );
}

export interface DialogFields {
  name: string;
  host: string;
  port: number;
  username: string;
  authMethod: SshAuthMethod;
  keyPath: string;
}

export const EMPTY_FIELDS: DialogFields = { name: '', host: '', port: 22, username: 'root', authMethod: 'key', keyPath: '~/.ssh/id_ed25519' };

/** The configuration an action sends; a fresh id for each action of a new connection. */
export function configOf(f: DialogFields, startId?: string): SshConnectionConfig {
  const config: SshConnectionConfig = {
    id: startId ?? crypto.randomUUID(),
    name: f.name || `${f.username}@${f.host}`,
    host: f.host,
    port: f.port,
    username: f.username,
    authMethod: f.authMethod,
  };
  if (f.authMethod === 'key') config.privateKeyPath = f.keyPath;
  return config;
}

export function SshConnectionDialog({
  open,
  onOpenChange,
  fields,
  setFields,
  editing,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  fields: DialogFields;
  setFields: (f: DialogFields) => void;
  editing?: SavedSshConnection;
}) {
  const connecting = useAppStore((s) => s.sshConnecting);
  const [password, setPassword] = useState('');
  const [testing, setTesting] = useState(false);
  const field = <K extends keyof DialogFields>(k: K) => (v: DialogFields[K]) => setFields({ ...fields, [k]: v });
  const noHost = fields.host === '';
  const secret = () => (fields.authMethod === 'password' ? password : null);

  const close = () => {
    setPassword('');
    onOpenChange(false);
  };

  const test = async () => {
    setTesting(true);
    try {
      if (await ssh.testConnection(configOf(fields, editing?.id), secret())) toast.success(t('sshTestSuccess'));
      else toast.error(t('sshTestFailed'));
    } catch (e) {
      toast.error(t('sshTestFailed'), { description: errorText(e) });
    } finally {
      setTesting(false);
    }
  };

  const save = async () => {
    try {
      await useAppStore.getState().sshSaveConnection(configOf(fields, editing?.id));
      toast.success(t('sshSave'));
      close();
    } catch (e) {
      toast.error(errorText(e));
    }
  };

  const connect = async () => {
    const config = configOf(fields, editing?.id);
    try {
      await useAppStore.getState().sshConnect(config, secret());
      await useAppStore.getState().sshSaveConnection(config);
      toast.success(t('sshConnected'));
      close();
    } catch (e) {
      toast.error(t('failedToConnect'), { description: errorText(e) });
    }
  };

  const methods: Array<[SshAuthMethod, string]> = [
    ['key', t('sshAuthKey')],
    ['password', t('sshAuthPassword')],
    ['agent', t('sshAuthAgent')],
  ];
  const input = 'w-full rounded-md border border-white/[0.08] bg-transparent px-2.5 py-1.5 text-sm outline-none';

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : close())}>
      <DialogContent className="max-w-[420px]" data-testid="ssh-dialog">
        <DialogHeader>
          <DialogTitle>{editing ? t('sshEditConnection') : t('sshNewConnection')}</DialogTitle>
        </DialogHeader>
        <div className="flex flex-col gap-2.5 text-xs">
          <label className="flex flex-col gap-1">
            {t('sshConnectionName')}
            <input className={input} placeholder="my-server" value={fields.name} onChange={(e) => field('name')(e.target.value)} data-testid="ssh-name" />
          </label>
          <div className="flex gap-2">
            <label className="flex flex-1 flex-col gap-1">
              {t('sshHost')}
              <input className={input} placeholder="192.168.1.100" value={fields.host} onChange={(e) => field('host')(e.target.value)} data-testid="ssh-host" />
            </label>
            <label className="flex w-20 flex-col gap-1">
              {t('sshPort')}
              <input className={input} type="number" value={fields.port} onChange={(e) => field('port')(Number(e.target.value))} data-testid="ssh-port" />
            </label>
          </div>
          <label className="flex flex-col gap-1">
            {t('sshUsername')}
            <input className={input} value={fields.username} onChange={(e) => field('username')(e.target.value)} data-testid="ssh-username" />
          </label>
          <div className="flex flex-col gap-1">
            {t('sshAuthMethod')}
            <div className="grid grid-cols-3 gap-1.5">
              {methods.map(([m, label]) => (
                <button
                  key={m}
                  type="button"
                  aria-pressed={fields.authMethod === m}
                  onClick={() => field('authMethod')(m)}
                  data-testid={`ssh-auth-${m}`}
                  className={cn('rounded-md border py-1.5', fields.authMethod === m ? 'border-tv-accent/50 bg-tv-accent/10 text-tv-accent' : 'border-white/[0.08]')}
                >
                  {label}
                </button>
              ))}
            </div>
          </div>
          {fields.authMethod === 'key' && (
            <label className="flex flex-col gap-1">
              {t('sshPrivateKeyPath')}
              <input className={cn(input, 'font-mono')} placeholder="~/.ssh/id_ed25519" value={fields.keyPath} onChange={(e) => field('keyPath')(e.target.value)} data-testid="ssh-key-path" />
              <SshKeyBrowser onPick={field('keyPath')} />
            </label>
          )}
          {fields.authMethod === 'password' && (
            <label className="flex flex-col gap-1">
              {t('sshPassword')}
              <input className={input} type="password" autoComplete="off" value={password} onChange={(e) => setPassword(e.target.value)} data-testid="ssh-password" />
            </label>
          )}
        </div>
        <DialogFooter className="sm:justify-between">
          <Button variant="ghost" disabled={noHost || testing} onClick={() => void test()} data-testid="ssh-test">
            {testing ? '...' : t('sshTestConnection')}
          </Button>
          <div className="flex gap-2">
            <Button variant="outline" onClick={close}>
              {t('sshCancel')}
            </Button>
            <Button variant="outline" disabled={noHost} onClick={() => void save()} data-testid="ssh-save">
              {t('sshSave')}
            </Button>
            <Button disabled={noHost || connecting} onClick={() => void connect()} data-testid="ssh-connect">
              {connecting ? t('sshConnecting') : t('sshConnect')}
            </Button>
          </div>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
