import { cleanup, render, screen } from '@testing-library/react';
import { createElement } from 'react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';

import { screenOf } from '@/app/features';
import { installFakeShell, removeFakeShell } from '@/test/fakeShell';
import type { LearningMode } from '@/shared/lib/feature';
import { useAppStore } from '@/store';

vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
});

const initial = useAppStore.getState();
let fetched: string[];

beforeEach(() => {
  useAppStore.setState(initial, true);
  installFakeShell({});
  fetched = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      fetched.push(String(url));
      throw new Error('offline');
    }),
  );
});
afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.unstubAllGlobals();
});

// With no user in the store each learning screen asks for a sign-in, in the
// dictionary's words, and asks no service for anything.
test.each([
  ['progress', 'Sign in to track your progress'],
  ['projects', 'Sign in to see your projects'],
  ['feed', 'Sign in to view the community feed'],
  ['leaderboard', 'Sign in to see the leaderboard'],
] as const)('signed out, the %s screen says "%s"', async (mode: LearningMode, text) => {
  const Screen = screenOf(mode);
  expect(Screen).toBeDefined();
  render(createElement(Screen!));
  expect(await screen.findByText(text)).toBeTruthy();
  expect(fetched).toEqual([]);
});
