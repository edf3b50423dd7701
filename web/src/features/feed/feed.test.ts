import { describe, expect, it } from 'vitest';


import { getTimeAgo } from './components/FeedScreen';

describe('learning screens', () => {
  const now = Date.parse('2026-12-17T12:00:00Z');
  it.each([
    [59 * 60, '59 мин'],
    [3 * 3600, '3 ч'],
    [2 * 86400, '2 д'],
  ])('an item %i seconds old shows %s', (age, text) => {
    expect(getTimeAgo(new Date(now - age * 1000).toISOString(), now)).toBe(text);
  });

});
