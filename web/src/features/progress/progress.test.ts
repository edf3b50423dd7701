import { describe, expect, it } from 'vitest';

import { getLevelFromXP, getStreakEmoji } from '@/shared/lib/levels';

import { dayWord } from './components/ProgressDashboard';
import { buildProgress, weekActivity } from './lib/progressData';

const empty = {
  xp: null,
  streak: null,
  lessons: [],
  badges: [],
  artifacts: [],
  flashcards: null,
  studySeconds: null,
  subscription: null,
  certificates: [],
};

describe('levels and streaks', () => {
  it.each([
    [0, 1, 2, 0],
    [350, 2, 3, 50],
    [10000, 10, null, 100],
    [12500, 10, null, 100],
  ])('%i XP is level %i, next %s, %i%%', (xp, level, next, percent) => {
    const r = getLevelFromXP(xp);
    expect([r.current.level, r.next?.level ?? null, r.percent]).toEqual([level, next, percent]);
  });

  it.each([
    [0, '💤', 'дня'],
    [1, '🌱', 'день'],
    [4, '✨', 'дня'],
    [5, '✨', 'дней'],
    [21, '🔥', 'дней'],
    [30, '⚡', 'дней'],
    [100, '💎', 'дней'],
  ])('%i days: %s %s', (days, emoji, word) => {
    expect([getStreakEmoji(days), dayWord(days)]).toEqual([emoji, word]);
  });
});

describe('progress record', () => {
  it('failed reads give the defaults', () => {
    const p = buildProgress(empty);
    expect([p.xp, p.currentLevel.level, p.currentStreak, p.completedLessons, p.dueFlashcards, p.studyMinutesToday, p.subscription]).toEqual([0, 1, 0, 0, 0, 0, null]);
  });

  it('counts lessons past the course length, minutes halves up, certificates without a title', () => {
    const p = buildProgress({
      ...empty,
      lessons: Array.from({ length: 400 }, () => ({ completed_at: '2020-01-01T00:00:00Z' })),
      studySeconds: 90,
      artifacts: [{ status: 'reviewed' }, { status: 'submitted' }, { status: 'reviewed' }],
      certificates: [{ part_title: null, issued_at: '2026-01-02' }],
    });
    expect([p.completedLessons, p.overallProgressPercent, p.studyMinutesToday]).toEqual([400, 128, 2]);
    expect(p.artifactCounts).toEqual({ total: 3, reviewed: 2, submitted: 1 });
    expect(p.certificates[0].partTitle).toBe('Курс');
    expect(buildProgress({ ...empty, studySeconds: 29 }).studyMinutesToday).toBe(0);
  });

  it('the week runs Monday to Sunday and counts lessons by date', () => {
    const now = new Date(2026, 11, 17, 12, 0, 0); // a Thursday
    const today = now.toISOString().slice(0, 10);
    const week = weekActivity([`${today}T08:00:00Z`, `${today}T09:00:00Z`, '2001-01-01T00:00:00Z'], now);
    expect(week.map((d) => d.dayLabel)).toEqual(['Пн', 'Вт', 'Ср', 'Чт', 'Пт', 'Сб', 'Вс']);
    expect(week.filter((d) => d.isToday).map((d) => [d.dayLabel, d.count])).toEqual([['Чт', 2]]);
  });
});
