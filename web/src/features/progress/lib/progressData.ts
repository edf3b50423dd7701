// The progress dashboard's record, read straight from the hosted tables with the
// signed-in user's token.
import { getLevelFromXP, roundHalfUp, type Level } from '@/shared/lib/levels';
import { supabase } from '@/shared/lib/supabaseClient';

export const TOTAL_LESSONS = 312;
export const DAY_LABELS = ['Пн', 'Вт', 'Ср', 'Чт', 'Пт', 'Сб', 'Вс'] as const;

export interface WeekDay {
  date: string;
  dayLabel: string;
  count: number;
  isToday: boolean;
}

export interface ProgressData {
  xp: number;
  currentLevel: Level;
  nextLevel: Level | null;
  levelProgressPercent: number;
  currentStreak: number;
  longestStreak: number;
  weekActivity: WeekDay[];
  badges: Array<{ slug: string; awardedAt: string }>;
  completedLessons: number;
  totalLessons: number;
  overallProgressPercent: number;
  artifactCounts: { total: number; reviewed: number; submitted: number };
  dueFlashcards: number;
  studyMinutesToday: number;
  subscription: { status: string; plan: string; expiresAt: string } | null;
  certificates: Array<{ partTitle: string; issuedAt: string }>;
}

/** The UTC date of a moment, as "YYYY-MM-DD". */
export const utcDate = (d: Date) => d.toISOString().slice(0, 10);

/** Monday to Sunday of the current local week; each day's date is its local midnight's UTC date. */
export function weekActivity(completedAt: string[], now: Date = new Date()): WeekDay[] {
  const today = utcDate(now);
  const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7));
  return DAY_LABELS.map((dayLabel, i) => {
    const date = utcDate(new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + i));
    return { date, dayLabel, count: completedAt.filter((c) => c.startsWith(date)).length, isToday: date === today };
  });
}

interface Rows {
  xp: number | null;
  streak: { current_streak: number; longest_streak: number } | null;
  lessons: Array<{ completed_at: string }>;
  badges: Array<{ badge_slug: string; awarded_at: string }>;
  artifacts: Array<{ status: string }>;
  flashcards: number | null;
  studySeconds: number | null;
  subscription: { status: string; plan: string; expires_at: string } | null;
  certificates: Array<{ part_title: string | null; issued_at: string }>;
}

export function buildProgress(rows: Rows, now: Date = new Date()): ProgressData {
  const xp = rows.xp ?? 0;
  const level = getLevelFromXP(xp);
  const completed = rows.lessons.length;
  return {
    xp,
    currentLevel: level.current,
    nextLevel: level.next,
    levelProgressPercent: level.percent,
    currentStreak: rows.streak?.current_streak ?? 0,
    longestStreak: rows.streak?.longest_streak ?? 0,
    weekActivity: weekActivity(
      rows.lessons.map((l) => l.completed_at),
      now,
    ),
    badges: rows.badges.map((b) => ({ slug: b.badge_slug, awardedAt: b.awarded_at })),
    completedLessons: completed,
    totalLessons: TOTAL_LESSONS,
    overallProgressPercent: roundHalfUp((completed * 100) / TOTAL_LESSONS),
    artifactCounts: {
      total: rows.artifacts.length,
      reviewed: rows.artifacts.filter((a) => a.status === 'reviewed').length,
      submitted: rows.artifacts.filter((a) => a.status === 'submitted').length,
    },
    dueFlashcards: rows.flashcards ?? 0,
    studyMinutesToday: rows.studySeconds === null ? 0 : roundHalfUp(rows.studySeconds / 60),
    subscription: rows.subscription
      ? { status: rows.subscription.status, plan: rows.subscription.plan, expiresAt: rows.subscription.expires_at }
      : null,
    certificates: rows.certificates.map((c) => ({ partTitle: c.part_title ?? 'Курс', issuedAt: c.issued_at })),
  };
}

// A read that fails gives its empty default, not a failure.
const rowsOf = <T>(r: { data: T[] | null; error: unknown }): T[] => (r.error ? [] : (r.data ?? []));
const oneOf = <T>(r: { data: T[] | null; error: unknown }): T | null => {
  const rows = rowsOf(r);
  return rows.length === 1 ? rows[0] : null;
};

export async function loadProgress(userId: string, now: Date = new Date()): Promise<ProgressData> {
  const today = utcDate(now);
  const [profile, streak, lessons, badges, artifacts, flashcards, study, subscription, certificates] = await Promise.all([
    supabase.from('profiles').select('xp').eq('id', userId),
    supabase.from('user_streaks').select('current_streak, longest_streak, last_activity_date').eq('user_id', userId),
    supabase.from('lesson_progress').select('module_slug, lesson_slug, completed_at').eq('user_id', userId).not('completed_at', 'is', null),
    supabase.from('user_badges').select('badge_slug, awarded_at').eq('user_id', userId).order('awarded_at', { ascending: false }),
    supabase.from('artifact_submissions').select('status').eq('user_id', userId),
    supabase.from('flashcards').select('*', { count: 'exact', head: true }).eq('user_id', userId).lte('next_review_date', today),
    supabase.from('study_sessions').select('seconds').eq('user_id', userId).eq('date', today),
    supabase.from('subscriptions').select('status, plan, expires_at').eq('user_id', userId).limit(1),
    supabase.from('certificates').select('part_title, issued_at').eq('user_id', userId).order('issued_at', { ascending: false }),
  ]);
  return buildProgress(
    {
      xp: oneOf<{ xp: number }>(profile)?.xp ?? null,
      streak: oneOf(streak),
      lessons: rowsOf(lessons),
      badges: rowsOf(badges),
      artifacts: rowsOf(artifacts),
      flashcards: flashcards.error ? null : (flashcards.count ?? null),
      studySeconds: oneOf<{ seconds: number }>(study)?.seconds ?? null,
      subscription: rowsOf(subscription)[0] ?? null,
      certificates: rowsOf(certificates),
    },
    now,
  );
}
