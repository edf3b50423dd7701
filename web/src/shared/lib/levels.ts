// Learner levels by experience points, shared by the progress dashboard, the
// community feed and the leaderboard.

export interface Level {
  level: number;
  titleRu: string;
  xpRequired: number;
}

export const LEVELS: readonly Level[] = [
  { level: 1, titleRu: 'Новичок', xpRequired: 0 },
  { level: 2, titleRu: 'Исследователь', xpRequired: 200 },
  { level: 3, titleRu: 'Ученик', xpRequired: 500 },
  { level: 4, titleRu: 'Практик', xpRequired: 1000 },
  { level: 5, titleRu: 'Строитель', xpRequired: 2000 },
  { level: 6, titleRu: 'Архитектор', xpRequired: 3500 },
  { level: 7, titleRu: 'Стратег', xpRequired: 5500 },
  { level: 8, titleRu: 'Инноватор', xpRequired: 7500 },
  { level: 9, titleRu: 'Визионер', xpRequired: 9000 },
  { level: 10, titleRu: 'AI Solo Founder', xpRequired: 10000 },
];

/** Rounds to the nearest whole number, halves up. */
export const roundHalfUp = (x: number) => Math.floor(x + 0.5);

export function getLevelFromXP(xp: number): { current: Level; next: Level | null; percent: number } {
  let index = 0;
  for (let i = 0; i < LEVELS.length; i++) {
    if (LEVELS[i].xpRequired <= xp) index = i;
    else break;
  }
  const current = LEVELS[index];
  const next = LEVELS[index + 1] ?? null;
  const percent = next
    ? roundHalfUp(((xp - current.xpRequired) * 100) / (next.xpRequired - current.xpRequired))
    : 100;
  return { current, next, percent };
}

export function getStreakEmoji(days: number): string {
  if (days >= 100) return '💎';
  if (days >= 30) return '⚡';
  if (days >= 7) return '🔥';
  if (days >= 3) return '✨';
  if (days >= 1) return '🌱';
  return '💤';
}
