import type { AppMode } from '@/shared/lib/types';

/** Stands for a learning screen that is not built yet: an empty page of that mode. */
export function LearningScreen({ mode }: { mode: Exclude<AppMode, 'developer'> }) {
  return <div className="flex-1" data-screen={mode} />;
}
