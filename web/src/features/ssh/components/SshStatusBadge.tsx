import { Plug, Unplug } from 'lucide-react';

import { WithTooltip } from '@/components/ui/tooltip';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

export function SshStatusBadge() {
  const conn = useAppStore((s) => s.activeConnections.find((c) => c.id === s.activeConnectionId) ?? null);
  if (!conn) return null;
  const ok = conn.status === 'connected';
  return (
    <WithTooltip label={`${conn.config.username}@${conn.config.host}`}>
      <span
        className={cn('flex h-7 items-center gap-1.5 rounded-md px-2 text-xs', ok ? 'bg-green-500/15 text-green-400' : 'bg-red-500/15 text-red-400')}
        data-testid="ssh-status-badge"
      >
        {ok ? <Plug className="size-3.5" /> : <Unplug className="size-3.5" />}
        <span className="max-w-[120px] truncate">{conn.config.name || conn.config.host}</span>
      </span>
    </WithTooltip>
  );
}
