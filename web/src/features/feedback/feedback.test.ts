import { describe, expect, it } from 'vitest';

import { composeDescription } from './lib/report';

describe('bug report', () => {
  it('a bug report description is cut so that with its footer it is exactly 4000 units', () => {
    const d = composeDescription(' ' + 'я'.repeat(4000) + ' ', 'Linux x86_64');
    expect(d.length).toBe(4000);
    expect(d.endsWith('\n\n---\n**App:** Talvu Vesterhal v0.5.7\n**OS:** Linux x86_64')).toBe(true);
    expect(composeDescription('  short  ', 'P')).toBe('short\n\n---\n**App:** Talvu Vesterhal v0.5.7\n**OS:** P');
  });
});
