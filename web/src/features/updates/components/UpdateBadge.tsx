import { useEffect, useState } from 'react';

import { appVersion } from '@/shared/lib/addons';
import { useAppStore } from '@/store';

import { OPEN_UPDATE_DIALOG_EVENT } from '@/shared/lib/constants';

export function UpdateBadge() {
  const update = useAppStore((s) => s.updateAvailable);
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    appVersion()
      .then(setVersion)
      .catch(() => {});
  }, []);
  if (update)
    return (
      <button
        type="button"
        className="flex h-7 items-center gap-1.5 rounded-md bg-tv-accent/15 px-2 text-xs text-tv-accent"
        onClick={() => window.dispatchEvent(new Event(OPEN_UPDATE_DIALOG_EVENT))}
        data-testid="update-badge"
      >
        <span className="size-1.5 animate-pulse rounded-full bg-tv-accent" />v{update.version}
      </button>
    );
  if (!version) return null;
  return (
    <span className="text-xs" data-testid="version-badge">
      <span className="text-tv-accent">Vesterhal</span> <span className="text-tv-text-tertiary">v{version}</span>
    </span>
  );
}
