import { describe, expect, it } from 'vitest';

import { place } from './components/LeaderboardScreen';

describe('leaderboard', () => {
  it.each([
    [1, '🥇'],
    [2, '🥈'],
    [3, '🥉'],
    [4, '#4'],
  ])('rank %i shows %s', (rank, text) => {
    expect(place(rank)).toBe(text);
  });

});
