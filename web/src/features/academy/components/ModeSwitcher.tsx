import { BarChart3, Code2, Home, Rocket, Trophy, Users, type LucideIcon } from 'lucide-react';

import { t, type TranslationKey } from '@/shared/i18n';
import type { AppMode } from '@/shared/lib/types';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

const MODES: { mode: AppMode; icon: LucideIcon; label: TranslationKey }[] = [
  { mode: 'developer', icon: Code2, label: 'vesterhal' },
  { mode: 'home', icon: Home, label: 'home' },
  { mode: 'projects', icon: Rocket, label: 'projects' },
  { mode: 'progress', icon: BarChart3, label: 'progress' },
  { mode: 'feed', icon: Users, label: 'feed' },
  { mode: 'leaderboard', icon: Trophy, label: 'leaderboard' },
];

function ModeButton({ mode, icon: Icon, label }: (typeof MODES)[number]) {
  const current = useAppStore((s) => s.appMode);
  const setAppMode = useAppStore((s) => s.setAppMode);
  const active = current === mode;
  return (
    <button
      type="button"
      data-mode={mode}
      aria-pressed={active}
      onClick={() => setAppMode(mode)}
      className={cn(
        'flex items-center gap-1.5 rounded-md px-2.5 py-1 text-xs font-medium transition-colors',
        active ? 'bg-white/10 text-white shadow-sm' : 'text-white/40 hover:text-white/70',
      )}
    >
      <Icon className="size-3.5" strokeWidth={active ? 2.5 : 2} />
      {t(label)}
    </button>
  );
}

export function ModeSwitcher() {
  return (
    <div className="flex items-center gap-0.5 rounded-lg border border-white/[0.06] bg-white/[0.03] p-0.5" role="group">
      {MODES.map((m) => (
        <ModeButton key={m.mode} {...m} />
      ))}
    </div>
  );
}
