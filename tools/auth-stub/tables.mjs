// The hosted database's tables as the stand-in keeps them, with the subset of its
// REST interface the page's client uses: column selection, eq/lte/is/not filters,
// ordering, limits, exact counts and deletes. Row rules as the real service has
// them: a user reads and deletes only their own rows.

const today = () => new Date().toISOString().slice(0, 10);
const daysAgo = (n) => new Date(Date.now() - n * 86400000).toISOString();

/** Demo rows for `userId`, and one other learner's project that must never show. */
export function seedTables(userId) {
  const other = '00000000-0000-4000-8000-000000000001';
  return {
    profiles: [{ id: userId, xp: 350, full_name: 'Demo Learner' }],
    user_streaks: [{ user_id: userId, current_streak: 4, longest_streak: 9, last_activity_date: today() }],
    lesson_progress: [
      { user_id: userId, module_slug: 'terminal-basics', lesson_slug: 'what-is-terminal', completed_at: daysAgo(0) },
      { user_id: userId, module_slug: 'terminal-basics', lesson_slug: 'files-and-folders', completed_at: daysAgo(1) },
      { user_id: userId, module_slug: 'git-basics', lesson_slug: 'first-commit', completed_at: null },
    ],
    user_badges: [
      { user_id: userId, badge_slug: 'first-lesson-done', awarded_at: daysAgo(1) },
      { user_id: userId, badge_slug: 'streak-3', awarded_at: daysAgo(0) },
    ],
    artifact_submissions: [
      { user_id: userId, status: 'reviewed' },
      { user_id: userId, status: 'submitted' },
    ],
    flashcards: [
      { user_id: userId, next_review_date: today() },
      { user_id: userId, next_review_date: daysAgo(-5).slice(0, 10) },
    ],
    study_sessions: [{ user_id: userId, date: today(), seconds: 1500 }],
    subscriptions: [{ user_id: userId, status: 'active', plan: 'pro', expires_at: daysAgo(-30) }],
    certificates: [{ user_id: userId, part_title: 'Основы терминала', issued_at: '2026-11-02T10:00:00Z' }],
    student_projects: [
      {
        id: 'sp-1',
        user_id: userId,
        name: 'Бот для заметок',
        tagline: 'Заметки из терминала в один клик',
        description: 'Сохраняет заметки и ищет по ним.',
        project_type: 'cli',
        created_at: daysAgo(3),
      },
      { id: 'sp-2', user_id: userId, name: 'Идея: трекер привычек', tagline: null, description: null, project_type: null, created_at: daysAgo(1) },
      { id: 'sp-other', user_id: other, name: 'Чужой проект', tagline: null, description: null, project_type: null, created_at: daysAgo(0) },
    ],
    project_roadmap_progress: [
      { project_id: 'sp-1', template_slug: 'cli-app', item_id: 'mvp.storage.sqlite', checked_at: daysAgo(2) },
      { project_id: 'sp-1', template_slug: 'cli-app', item_id: 'mvp.search', checked_at: daysAgo(1) },
      { project_id: 'sp-other', template_slug: 'cli-app', item_id: 'mvp.secret', checked_at: daysAgo(1) },
    ],
  };
}

// Whose a row is: the column that names its owner, or the project it hangs on.
function ownerOf(tables, table, row) {
  if (table === 'profiles') return row.id;
  if (table === 'project_roadmap_progress')
    return tables.student_projects.find((p) => p.id === row.project_id)?.user_id ?? null;
  return row.user_id;
}

function parseFilter(expr) {
  const negate = expr.startsWith('not.');
  const rest = negate ? expr.slice(4) : expr;
  const dot = rest.indexOf('.');
  const op = rest.slice(0, dot);
  const value = rest.slice(dot + 1);
  const test = (v) => {
    switch (op) {
      case 'eq':
        return v !== null && v !== undefined && String(v) === value;
      case 'lte':
        return v !== null && v !== undefined && String(v) <= value;
      case 'gte':
        return v !== null && v !== undefined && String(v) >= value;
      case 'is':
        return value === 'null' ? v === null || v === undefined : String(v) === value;
      default:
        throw new Error(`unsupported filter ${op}`);
    }
  };
  return (v) => (negate ? !test(v) : test(v));
}

/**
 * Answers one REST request on `/rest/v1/<table>` for the user `userId`.
 * Returns {status, headers, body}.
 */
export function handleTableRequest(tables, method, url, headers, userId) {
  const table = url.pathname.slice('/rest/v1/'.length);
  const rows = tables[table];
  if (!rows) return { status: 404, body: { code: '42P01', message: `relation "${table}" does not exist` } };
  const filters = [];
  let select = '*';
  let order = null;
  let limit = Infinity;
  try {
    for (const [key, value] of url.searchParams) {
      if (key === 'select') select = value;
      else if (key === 'order') order = value;
      else if (key === 'limit') limit = Number(value);
      else if (key !== 'offset') filters.push([key, parseFilter(value)]);
    }
  } catch (e) {
    return { status: 400, body: { code: 'PGRST100', message: String(e.message) } };
  }
  const visible = rows.filter((r) => ownerOf(tables, table, r) === userId && filters.every(([k, f]) => f(r[k])));
  if (method === 'DELETE') {
    tables[table] = rows.filter((r) => !visible.includes(r));
    return { status: 204, body: undefined };
  }
  let chosen = [...visible];
  if (order) {
    const [col, dir] = order.split('.');
    chosen.sort((a, b) => (String(a[col]) < String(b[col]) ? -1 : String(a[col]) > String(b[col]) ? 1 : 0));
    if (dir === 'desc') chosen.reverse();
  }
  chosen = chosen.slice(0, limit);
  const columns = select === '*' ? null : select.split(',').map((c) => c.trim());
  const shaped = chosen.map((r) => (columns ? Object.fromEntries(columns.map((c) => [c, r[c] ?? null])) : { ...r }));
  const out = {};
  if (/count=exact/.test(headers.prefer ?? '')) out['content-range'] = `${shaped.length ? `0-${shaped.length - 1}` : '*'}/${visible.length}`;
  if (method === 'HEAD') return { status: 200, headers: out, body: undefined };
  if ((headers.accept ?? '').includes('application/vnd.pgrst.object+json')) {
    if (shaped.length !== 1)
      return { status: 406, headers: out, body: { code: 'PGRST116', message: 'JSON object requested, multiple (or no) rows returned' } };
    return { status: 200, headers: out, body: shaped[0] };
  }
  return { status: 200, headers: out, body: shaped };
}
