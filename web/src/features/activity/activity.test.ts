import { describe, expect, it } from 'vitest';

import { useAppStore } from '@/store';

import { activityAge, newChanges } from './components/ActivityPanel';

describe('activity log', () => {
  it('numbers entries act-N for the life of the page and keeps the newest 500', () => {
    const s = useAppStore.getState();
    s.clearActivity();
    for (let i = 0; i < 501; i++) s.addActivity('command', `cmd ${i}`);
    const log = useAppStore.getState().activityLog;
    expect(log).toHaveLength(500);
    expect(log[0].label).toBe('cmd 1');
    expect(log.at(-1)?.label).toBe('cmd 500');
    const [a, b] = [log.at(-2)!.id, log.at(-1)!.id].map((id) => Number(id.replace(/^act-/, '')));
    expect(b).toBe(a + 1);
    s.clearActivity();
    s.addActivity('command', 'after');
    expect(Number(useAppStore.getState().activityLog[0].id.slice(4))).toBe(b + 1);
  });

  it('lists only files that were not changed when the project opened', () => {
    const f = (file: string) => ({ file, status: 'M', kind: 'modified' });
    expect(newChanges([f('a'), f('b'), f('c')], ['b']).map((x) => x.file)).toEqual(['a', 'c']);
    expect(newChanges(undefined, [])).toEqual([]);
    expect(newChanges([f('a')], []).map((x) => x.file)).toEqual(['a']);
  });

  it.each([
    [59, '59s'],
    [61, '1m'],
    [3599, '59m'],
    [7300, '2h'],
  ])('an entry %i s old shows %s', (age, text) => {
    expect(activityAge(0, age * 1000)).toBe(text);
  });
});
