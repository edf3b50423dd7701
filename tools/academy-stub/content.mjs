// Demo content of the maker-service stand-in: a short course and the mentor's
// canned answers.

const lesson = (number, slug, title, extra) => ({
  number: String(number),
  slug,
  title,
  explanation: [],
  quiz: [],
  ...extra,
});

export const COURSE = {
  modules: [
    {
      slug: 'terminal-basics',
      title: 'Терминал',
      lessons: [
        lesson(1, 'what-is-terminal', 'Что такое терминал', {
          goal: 'Понять, зачем разработчику терминал и как в нём запускать команды.',
          videoUrl: 'http://localhost:54322/media/what-is-terminal.mp4',
          explanation: [
            { type: 'text', value: 'Терминал — окно, где вы пишете команды текстом.' },
            {
              type: 'term',
              value: {
                term: 'Оболочка',
                definition: 'Программа, которая читает ваши команды и запускает их.',
                etymology: 'англ. shell — «раковина» вокруг ядра системы',
              },
            },
            { type: 'term', value: { term: 'Команда', definition: 'Имя программы и её аргументы в одной строке.' } },
          ],
          quiz: [
            {
              question: 'Что делает оболочка?',
              options: ['Рисует окна', 'Читает и запускает команды', 'Хранит файлы'],
              correctIndex: 1,
              explanation: 'Оболочка — посредник между вами и программами.',
            },
            {
              question: 'Какая команда показывает текущую папку?',
              options: ['pwd', 'ls', 'cd'],
              correctIndex: 0,
            },
          ],
          artifacts: [
            {
              slug: 'first-commands',
              title: 'Первые команды',
              description: 'Запустите pwd, ls и echo и опишите, что вывела каждая.',
              type: 'text',
              rubric: ['Названы все три команды', 'Описан вывод каждой'],
            },
          ],
        }),
        lesson(2, 'files-and-folders', 'Файлы и папки', {
          goal: 'Научиться перемещаться по папкам и создавать файлы.',
          explanation: [{ type: 'term', value: { term: 'Путь', definition: 'Адрес файла: папки через «/».' } }],
          quiz: [
            { question: 'Какая команда меняет папку?', options: ['cd', 'mv', 'rm'], correctIndex: 0 },
          ],
          artifacts: [
            { slug: 'tree', title: 'Дерево папок', description: 'Создайте три вложенные папки.', type: 'text', optional: true },
          ],
        }),
      ],
    },
    {
      slug: 'git-basics',
      title: 'Git',
      lessons: [
        lesson(3, 'first-commit', 'Первый коммит', {
          goal: 'Сохранить изменения проекта в истории git.',
          explanation: [
            { type: 'term', value: { term: 'Коммит', definition: 'Снимок изменений с сообщением.' } },
          ],
          quiz: [
            { question: 'Что сохраняет коммит?', options: ['Снимок изменений', 'Пароль', 'Окно'], correctIndex: 0 },
          ],
        }),
      ],
    },
  ],
};

/**
 * The mentor's answer to a question. Markers in the question choose the
 * service's other behaviours, for tests and benchmarks:
 * [[error]] an error event after a few tokens, [[no-done]] a stream that ends
 * without its done event, [[long:N]] an answer of N tokens, [[html]] an answer
 * holding raw HTML and a script link.
 */
export function mentorAnswer(message, body = {}) {
  const thinking = 'Разбираю вопрос и подбираю простой пример. ';
  const long = /\[\[long:(\d+)\]\]/.exec(message);
  if (long) {
    const n = Math.min(Number(long[1]), 200000);
    // Paragraphs of a hundred words, as a long answer has.
    return {
      thinking: '',
      text: Array.from({ length: n }, (_, i) => `w${i}${i % 100 === 99 ? '\n\n' : ' '}`).join('') + 'END',
    };
  }
  if (message.includes('[[html]]'))
    return {
      thinking: '',
      text:
        'Вот картинка: <img src=x onerror="window.__talvuXss=1"> и ссылка [нажми](javascript:window.__talvuXss=2) ' +
        'и ещё <script>window.__talvuXss=3</script> конец.',
    };
  const context =
    body.lessonSlug && body.lessonSlug !== '__global__' ? ` Это связано с уроком «${body.lessonSlug}».` : '';
  const text =
    `Хороший вопрос!${context} Коротко: **терминал** запускает команды, а оболочка их читает.\n\n` +
    'Например:\n\n```bash\npwd\nls -la\n```\n\n' +
    '- `pwd` показывает текущую папку;\n- `ls -la` — её содержимое.\n\nПопробуйте сами!';
  if (message.includes('[[error]]')) return { thinking, text, errorAfter: 3, error: 'Mentor is overloaded, try again' };
  if (message.includes('[[no-done]]')) return { thinking, text, noDone: true };
  return { thinking, text };
}

const hoursAgo = (h) => new Date(Date.now() - h * 3600 * 1000).toISOString();

/** Projects learners shared, newest first. */
export const FEED = [
  {
    id: 'proj-todo',
    title: 'Трекер задач в терминале',
    description: 'Маленькая утилита на Python: добавляет, отмечает и показывает задачи прямо в терминале.',
    created_at: hoursAgo(3),
    profiles: { full_name: 'Анна Петрова', xp: 2400 },
    author_xp: 2400,
    likes: 4,
    comments: [
      { id: 'c-a', content: 'Классная идея!', created_at: hoursAgo(2), profiles: { full_name: 'Игорь' } },
    ],
  },
  {
    id: 'proj-weather',
    title: 'Погода в одну команду',
    description: null,
    created_at: hoursAgo(50),
    profiles: null,
    author_xp: 150,
    likes: 0,
    comments: [],
  },
];

const ranking = (rows) => rows.map((r, i) => ({ ...r, rank: i + 1 }));

/** The ranking by period; "demo" stands for the signed-in user. */
export const LEADERBOARD = {
  week: ranking([
    { id: 'u-anna', fullName: 'Анна Петрова', xp: 420 },
    { id: 'demo', fullName: 'Demo Learner', xp: 300 },
    { id: 'u-igor', fullName: 'Игорь', xp: 120 },
  ]),
  month: ranking([
    { id: 'u-igor', fullName: 'Игорь', xp: 1900 },
    { id: 'u-anna', fullName: 'Анна Петрова', xp: 1500 },
    { id: 'u-max', fullName: null, xp: 900 },
    { id: 'demo', fullName: 'Demo Learner', xp: 350 },
  ]),
  all: ranking([
    { id: 'u-founder', fullName: 'Мария', xp: 12500 },
    { id: 'u-anna', fullName: 'Анна Петрова', xp: 2400 },
    { id: 'u-igor', fullName: 'Игорь', xp: 2100 },
    { id: 'demo', fullName: 'Demo Learner', xp: 350 },
  ]),
};
