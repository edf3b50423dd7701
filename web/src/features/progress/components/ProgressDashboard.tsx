import { useEffect, useState, type ReactNode } from 'react';

import { t } from '@/shared/i18n';
import { getStreakEmoji } from '@/shared/lib/levels';
import { cn, errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { loadProgress, type ProgressData } from '../lib/progressData';

/** "день" for 1, "дня" for other numbers below 5 (0 too), "дней" for the rest. */
export function dayWord(days: number): string {
  if (days === 1) return 'день';
  return days < 5 ? 'дня' : 'дней';
}

export function useProgressData() {
  const user = useAppStore((s) => s.academyUser);
  const [data, setData] = useState<ProgressData | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (!user?.id) {
      setLoading(false);
      setData(null);
      return;
    }
    let alive = true;
    loadProgress(user.id)
      .then((d) => {
        if (alive) setData(d);
      })
      .catch((e) => {
        if (alive) setError(errorText(e));
      })
      .finally(() => {
        if (alive) setLoading(false);
      });
    return () => {
      alive = false;
    };
  }, [user]);
  return { data, loading, error, streakEmoji: getStreakEmoji(data?.currentStreak ?? 0) };
}

function Card({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={cn('rounded-xl border border-white/[0.06] bg-white/[0.03] p-4', className)}>{children}</div>;
}

function Centered({ icon, text }: { icon: string; text: string }) {
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-2" data-screen="progress">
      <div className="text-4xl">{icon}</div>
      <div className="text-sm text-tv-text-secondary" data-testid="progress-message">
        {text}
      </div>
    </div>
  );
}

function LevelCard({ data }: { data: ProgressData }) {
  return (
    <Card>
      <div className="flex items-center justify-between">
        <div className="flex items-center gap-2">
          <span className="rounded-md bg-tv-accent/15 px-2 py-0.5 text-xs font-semibold text-tv-accent" data-testid="progress-level">
            Lv.{data.currentLevel.level}
          </span>
          <span className="text-sm font-medium">{data.currentLevel.titleRu}</span>
        </div>
        <span className="text-sm" data-testid="progress-xp">
          {data.xp.toLocaleString()} XP
        </span>
      </div>
      <div className="mt-3 h-2 overflow-hidden rounded-full bg-white/[0.06]">
        <div className="h-full bg-tv-accent" style={{ width: `${data.levelProgressPercent}%` }} />
      </div>
      {data.nextLevel && (
        <div className="mt-1 text-right text-xs text-tv-text-tertiary">
          {data.nextLevel.xpRequired - data.xp} XP до Lv.{data.nextLevel.level}
        </div>
      )}
    </Card>
  );
}

function StreakCard({ data, emoji }: { data: ProgressData; emoji: string }) {
  return (
    <Card>
      <div className="flex items-center justify-between text-sm">
        <span data-testid="progress-streak">
          {emoji} {data.currentStreak} {dayWord(data.currentStreak)} подряд
        </span>
        <span className="text-xs text-tv-text-tertiary">Рекорд: {data.longestStreak}</span>
      </div>
      <div className="mt-3 grid grid-cols-7 gap-2">
        {data.weekActivity.map((d) => (
          <div key={d.date} className="flex flex-col items-center gap-1">
            <div
              className={cn(
                'h-8 w-full rounded-md',
                d.count > 0 ? 'bg-tv-accent/60' : d.isToday ? 'border border-dashed border-tv-accent/60' : 'bg-white/[0.04]',
              )}
            />
            <span className={cn('text-[10px]', d.isToday ? 'font-bold text-tv-accent' : 'text-tv-text-tertiary')}>
              {d.dayLabel}
            </span>
          </div>
        ))}
      </div>
    </Card>
  );
}

function StatCard({ value, label }: { value: ReactNode; label: string }) {
  return (
    <Card className="flex-1 text-center">
      <div className="text-lg font-bold">{value}</div>
      <div className="text-xs text-tv-text-tertiary">{label}</div>
    </Card>
  );
}

function BadgesSection({ badges }: { badges: ProgressData['badges'] }) {
  return (
    <Card>
      <div className="mb-2 text-sm font-semibold">Достижения</div>
      <div className="flex flex-wrap gap-2">
        {badges.map((b) => (
          <span key={b.slug} className="rounded-full bg-white/[0.06] px-2.5 py-1 text-xs" data-testid="progress-badge">
            🏅 {b.slug.replaceAll('-', ' ')}
          </span>
        ))}
      </div>
    </Card>
  );
}

export function ProgressDashboard() {
  const user = useAppStore((s) => s.academyUser);
  const { data, loading, error, streakEmoji } = useProgressData();
  if (!user) return <Centered icon="📊" text={t('signInProgress')} />;
  if (loading && !data)
    return (
      <div className="flex flex-1 items-center justify-center" data-screen="progress">
        <div className="size-6 animate-spin rounded-full border-2 border-white/20 border-t-tv-accent" />
      </div>
    );
  if (error || !data) return <Centered icon="⚠" text={error ?? t('mentorSignInRequired')} />;
  return (
    <div className="min-h-0 flex-1 overflow-y-auto" data-screen="progress" data-testid="progress-dashboard">
      <div className="mx-auto flex max-w-[36rem] flex-col gap-4 p-6">
        <h1 className="text-lg font-semibold">{t('progressTitle')}</h1>
        <LevelCard data={data} />
        <StreakCard data={data} emoji={streakEmoji} />
        <div className="flex gap-4">
          <StatCard value={`${data.completedLessons}/${data.totalLessons}`} label="Уроков" />
          <StatCard value={`${data.overallProgressPercent}%`} label="Прогресс" />
          <StatCard value={data.artifactCounts.reviewed} label="Артифакты" />
        </div>
        <div className="flex gap-4">
          <StatCard value={`${data.studyMinutesToday} мин`} label="Учёба сегодня" />
          <StatCard value={data.dueFlashcards} label="Флеш-карты" />
          {data.subscription && (
            <StatCard value={data.subscription.status === 'active' ? 'Активна' : data.subscription.status} label="Подписка" />
          )}
        </div>
        {data.certificates.length > 0 && (
          <Card>
            <div className="mb-2 text-sm font-semibold">Сертификаты</div>
            {data.certificates.map((c, i) => (
              <div key={i} className="flex justify-between text-sm">
                <span>🏆 {c.partTitle}</span>
                <span className="text-tv-text-tertiary">{new Date(c.issuedAt).toLocaleDateString('ru')}</span>
              </div>
            ))}
          </Card>
        )}
        {data.badges.length > 0 && <BadgesSection badges={data.badges} />}
      </div>
    </div>
  );
}
