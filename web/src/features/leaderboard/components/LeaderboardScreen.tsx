import { Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';

import { t } from '@/shared/i18n';
import { API_BASE } from '@/shared/lib/config';
import { getLevelFromXP } from '@/shared/lib/levels';
import { getSession } from '@/shared/lib/supabase';
import { cn, errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

export interface LeaderboardEntry {
  id: string;
  fullName?: string;
  xp: number;
  rank: number;
}

type Period = 'week' | 'month' | 'all';

const PERIODS: Array<{ period: Period; label: string }> = [
  { period: 'week', label: 'Неделя' },
  { period: 'month', label: 'Месяц' },
  { period: 'all', label: 'Всё время' },
];

const MEDALS: Record<number, string> = { 1: '🥇', 2: '🥈', 3: '🥉' };
export const place = (rank: number) => MEDALS[rank] ?? `#${rank}`;

export function LeaderboardScreen() {
  const userId = useAppStore((s) => s.academyUser?.id ?? null);
  const [entries, setEntries] = useState<LeaderboardEntry[]>([]);
  const [userRank, setUserRank] = useState<number | null>(null);
  const [loading, setLoading] = useState(true);
  const [period, setPeriod] = useState<Period>('all');

  useEffect(() => {
    if (!userId) return;
    let alive = true;
    (async () => {
      try {
        const { session } = await getSession();
        if (!session) return;
        const res = await fetch(`${API_BASE}/api/academy/mobile-leaderboard?limit=50&period=${period}`, {
          headers: { Authorization: `Bearer ${session.access_token}` },
        });
        if (!res.ok) throw new Error(`HTTP ${res.status}`);
        const answer = (await res.json()) as { entries?: LeaderboardEntry[]; userRank?: number | null };
        if (!alive) return;
        setEntries(answer.entries ?? []);
        setUserRank(answer.userRank ?? null);
      } catch (e) {
        console.error('[Leaderboard]', errorText(e));
      } finally {
        if (alive) setLoading(false);
      }
    })();
    return () => {
      alive = false;
    };
  }, [userId, period]);

  if (!userId)
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2" data-screen="leaderboard">
        <div className="text-4xl">🏆</div>
        <div className="text-sm text-tv-text-secondary">{t('signInLeaderboard')}</div>
      </div>
    );
  if (loading)
    return (
      <div className="flex flex-1 items-center justify-center" data-screen="leaderboard">
        <Loader2 className="size-6 animate-spin text-tv-accent" />
      </div>
    );
  return (
    <div className="min-h-0 flex-1 overflow-y-auto" data-screen="leaderboard" data-testid="leaderboard">
      <div className="mx-auto flex max-w-[36rem] flex-col gap-3 p-6">
        <div className="flex items-center justify-between">
          <h1 className="text-lg font-semibold">Рейтинг</h1>
          {userRank ? (
            <span className="rounded-md bg-tv-accent/15 px-2 py-0.5 text-xs text-tv-accent" data-testid="leaderboard-my-rank">
              Ты #{userRank}
            </span>
          ) : null}
        </div>
        <div className="grid grid-cols-3 gap-1 rounded-lg bg-white/[0.04] p-1">
          {PERIODS.map((p) => (
            <button
              key={p.period}
              type="button"
              onClick={() => setPeriod(p.period)}
              data-testid={`leaderboard-period-${p.period}`}
              aria-pressed={period === p.period}
              className={cn('rounded-md py-1 text-sm', period === p.period ? 'bg-white/10 font-medium' : 'text-tv-text-secondary')}
            >
              {p.label}
            </button>
          ))}
        </div>
        {entries.length === 0 && <div className="text-center text-sm text-tv-text-tertiary">Нет данных</div>}
        {entries.map((e) => {
          const mine = e.id === userId;
          const name = e.fullName || 'Студент';
          return (
            <div
              key={e.id}
              data-testid="leaderboard-row"
              data-mine={mine}
              className={cn('flex items-center gap-3 rounded-lg px-3 py-2', mine && 'border border-tv-accent/30 bg-tv-accent/10')}
            >
              <span className="w-8 text-center text-sm">{place(e.rank)}</span>
              <div className={cn('flex size-8 items-center justify-center rounded-full text-sm', mine ? 'bg-tv-accent/30' : 'bg-white/10')}>
                {e.fullName ? e.fullName.charAt(0).toUpperCase() : '?'}
              </div>
              <span className={cn('text-sm', mine && 'font-bold text-tv-accent')} data-testid="leaderboard-name">
                {name}
              </span>
              <span className="text-[10px] text-tv-text-tertiary">Lv.{getLevelFromXP(e.xp).current.level}</span>
              <span className="ml-auto text-sm">{e.xp.toLocaleString()} XP</span>
            </div>
          );
        })}
      </div>
    </div>
  );
}
