import { Plus, Trash2, Unplug, Plug, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { toast } from 'sonner';

import { Button } from '@/components/ui/button';
import { WithTooltip } from '@/components/ui/tooltip';
import { t } from '@/shared/i18n';
import type { SavedSshConnection, SshAuthMethod, SshConnectionConfig } from '@/shared/lib/types';
import { cn, errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { EMPTY_FIELDS, SshConnectionDialog, type DialogFields } from './SshConnectionDialog';

function configFromSaved(c: SavedSshConnection): SshConnectionConfig {
  const config: SshConnectionConfig = {
    id: c.id,
    name: c.name,
    host: c.host,
    port: c.port,
    username: c.username,
    authMethod: c.authMethod as SshAuthMethod,
  };
  if (c.privateKeyPath) config.privateKeyPath = c.privateKeyPath;
  return config;
}

async function connectSaved(c: SavedSshConnection): Promise<void> {
  const store = useAppStore.getState();
  const config = configFromSaved(c);
  let password: string | null = null;
  if (config.authMethod === 'password') {
    password = await store.sshPromptPassword(config);
    if (password === null) return;
  }
  try {
    await store.sshConnect(config, password);
    useAppStore.getState().sshSetActive(config.id);
    toast.success(t('sshConnected'));
  } catch (e) {
    toast.error(t('failedToConnect'), { description: errorText(e) });
  } finally {
    password = null;
  }
}

function SshPortForwardPanel({ connectionId }: { connectionId: string }) {
  const forwards = useAppStore((s) => s.activeForwards);
  const [adding, setAdding] = useState(false);
  const [local, setLocal] = useState(3000);
  const [remote, setRemote] = useState(3000);
  useEffect(() => {
    void useAppStore.getState().sshRefreshForwards();
  }, []);
  const start = async () => {
    try {
      await useAppStore.getState().sshStartForward(connectionId, local, remote);
      toast.success(`${t('sshPort')} ${local} → ${remote}`);
      setAdding(false);
    } catch (e) {
      toast.error(errorText(e));
    }
  };
  const input = 'w-20 rounded border border-white/[0.08] bg-transparent px-1.5 py-1 text-xs outline-none';
  return (
    <div className="flex flex-col gap-2 border-t border-white/[0.06] p-3" data-testid="ssh-forwards">
      <div className="flex items-center justify-between">
        <span className="text-[10px] font-medium tracking-wider text-tv-text-tertiary uppercase">{t('sshPortForward')}</span>
        <Button variant="ghost" size="icon" className="size-5" onClick={() => setAdding(!adding)} aria-label="add forward" data-testid="ssh-forward-add">
          <Plus className="size-3" />
        </Button>
      </div>
      {adding && (
        <div className="flex items-center gap-1.5">
          <input className={input} type="number" placeholder={t('sshLocalPort')} value={local} onChange={(e) => setLocal(Number(e.target.value))} data-testid="ssh-forward-local" />
          →
          <input className={input} type="number" placeholder={t('sshRemotePort')} value={remote} onChange={(e) => setRemote(Number(e.target.value))} data-testid="ssh-forward-remote" />
          <Button size="sm" className="h-6 text-xs" onClick={() => void start()} data-testid="ssh-forward-start">
            {t('sshStartForward')}
          </Button>
        </div>
      )}
      {forwards.length === 0 ? (
        <div className="text-xs text-tv-text-tertiary">{t('sshNoForwards')}</div>
      ) : (
        forwards.map((f) => (
          <div key={f.id} className="flex items-center justify-between font-mono text-xs" data-testid="ssh-forward">
            :{f.localPort} → {f.remoteHost}:{f.remotePort}
            <button type="button" aria-label="stop forward" onClick={() => void useAppStore.getState().sshStopForward(f.id).catch(() => {})}>
              <X className="size-3" />
            </button>
          </div>
        ))
      )}
    </div>
  );
}

/** The side panel's "Remote" tab: saved connections, and the current one's forwards. */
export function SshConnectionList() {
  const saved = useAppStore((s) => s.savedConnections);
  const live = useAppStore((s) => s.activeConnections);
  const current = useAppStore((s) => s.activeConnectionId);
  const [dialogOpen, setDialogOpen] = useState(false);
  // The dialog's fields outlive its closing while the tab stays shown.
  const [fields, setFields] = useState<DialogFields>(EMPTY_FIELDS);
  useEffect(() => {
    void useAppStore.getState().sshLoadSaved();
  }, []);

  return (
    <div className="flex h-full flex-col" data-testid="ssh-panel">
      <div className="flex items-center justify-between px-3 py-2">
        <span className="text-[10px] font-medium tracking-wider text-tv-text-tertiary uppercase">{t('sshRemote')}</span>
        <Button variant="ghost" size="icon" className="size-5" onClick={() => setDialogOpen(true)} aria-label={t('sshNewConnection')} data-testid="ssh-new">
          <Plus className="size-3" />
        </Button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {saved.length === 0 && <div className="px-3 text-xs text-tv-text-tertiary">{t('sshNoConnections')}</div>}
        {saved.map((c) => {
          const connected = live.some((l) => l.id === c.id && l.status === 'connected');
          return (
            <div key={c.id} className={cn('group flex items-center gap-2 px-3 py-1.5', current === c.id && 'bg-tv-accent/10')} data-testid="ssh-connection" data-connected={connected}>
              <div className="min-w-0 flex-1">
                <div className="truncate text-sm">{c.name}</div>
                <div className="truncate font-mono text-[10px] text-tv-text-tertiary">
                  {c.username}@{c.host}:{c.port}
                </div>
              </div>
              <WithTooltip label={t('sshDelete')}>
                <button type="button" className="invisible group-hover:visible" aria-label={t('sshDelete')} onClick={() => void useAppStore.getState().sshDeleteSaved(c.id).catch(() => {})}>
                  <Trash2 className="size-3.5 text-tv-text-tertiary" />
                </button>
              </WithTooltip>
              <WithTooltip label={connected ? t('sshDisconnect') : t('sshConnect')}>
                <button
                  type="button"
                  aria-label={connected ? t('sshDisconnect') : t('sshConnect')}
                  data-testid="ssh-toggle"
                  onClick={() =>
                    connected
                      ? void useAppStore.getState().sshDisconnect(c.id).then(() => toast.success(t('sshDisconnected')))
                      : void connectSaved(c)
                  }
                >
                  {connected ? <Plug className="size-4 text-green-400" /> : <Unplug className="size-4 text-tv-text-tertiary" />}
                </button>
              </WithTooltip>
            </div>
          );
        })}
      </div>
      {current && <SshPortForwardPanel connectionId={current} />}
      <SshConnectionDialog open={dialogOpen} onOpenChange={setDialogOpen} fields={fields} setFields={setFields} />
    </div>
  );
}
