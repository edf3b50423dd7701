// The load table in its short form, through the real app: floods of terminal and
// dev-server output with nobody taking them in, a child that does not read its
// input and saves to named pipes must neither grow the app without bound nor keep
// a command waiting. The full form is bench/load_table.mjs.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { format, runLoadTable } from '../../bench/load_table.mjs';

test('the app stays small and answers at once under every row of the load table', { timeout: 300000 }, async () => {
  const rows = await runLoadTable({ seconds: 15, bytes: 2e8, log: (line) => console.log(line) });
  assert.equal(rows.length, 5);
  for (const row of rows) assert.deepEqual(row.misses, [], format(row));
});
