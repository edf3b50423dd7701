// The lesson chat's conversation: the next lesson told as messages and widgets,
// the mentor asked about it, quiz results reported, and on to the next lesson.
// Nothing of it is stored; it lives while the "home" screen is shown.
import { sendMentorMessage } from '@/shared/lib/mentor';

import {
  fetchLessonContent,
  fetchNextLesson,
  lessonAction,
  requiredTasks,
  type ArtifactDefinition,
  type LessonContent,
  type QuizQuestion,
  type TermValue,
} from './lessonApi';

export type Widget =
  | { kind: 'video'; url: string; thumbnail?: string }
  | { kind: 'quiz'; questions: QuizQuestion[] }
  | { kind: 'artifact'; task: ArtifactDefinition }
  | ({ kind: 'term' } & TermValue);

export interface LessonAction {
  label: string;
  value: string;
  variant: 'primary' | 'secondary';
}

export interface LessonMessage {
  id: string;
  role: 'system' | 'user' | 'assistant';
  content: string;
  widget?: Widget;
  actions?: LessonAction[];
}

export type Phase = 'intro' | 'learning' | 'quiz' | 'artifact';

export interface LessonChatState {
  token: string | null;
  lesson: LessonContent | null;
  loading: boolean;
  allComplete: boolean;
  messages: LessonMessage[];
  streaming: boolean;
  streamText: string;
  phase: Phase;
  quizDone: boolean;
  practiceDone: boolean;
}

const OFFER_DELAY_MS = 800;

const initial = (): LessonChatState => ({
  token: null,
  lesson: null,
  loading: true,
  allComplete: false,
  messages: [],
  streaming: false,
  streamText: '',
  phase: 'intro',
  quizDone: false,
  practiceDone: false,
});

const errorForm = (e: unknown) => `Error: ${e instanceof Error ? e.message : String(e)}`;

export class LessonConversation {
  private state = initial();
  private readonly listeners = new Set<() => void>();
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private disposed = false;

  getState = (): LessonChatState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  dispose(): void {
    this.disposed = true;
    this.timers.forEach(clearTimeout);
    this.timers.clear();
  }

  private set(patch: Partial<LessonChatState>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...patch };
    this.listeners.forEach((fn) => fn());
  }

  private append(role: LessonMessage['role'], content: string, extra: Partial<LessonMessage> = {}): void {
    const id = `msg-${Date.now()}-${Math.random()}`;
    this.set({ messages: [...this.state.messages, { id, role, content, ...extra }] });
  }

  private later(fn: () => void, ms: number): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (!this.disposed) fn();
    }, ms);
    this.timers.add(timer);
  }

  /** Starts with the session's token: looks up the next lesson and loads it. */
  async start(token: string | null): Promise<void> {
    this.set({ token });
    if (!token) return;
    this.set({ loading: true });
    try {
      const { next, allComplete } = await fetchNextLesson(token);
      if (allComplete) {
        this.set({ allComplete: true, loading: false });
        return;
      }
      if (next) {
        await this.loadLesson(next.moduleSlug, next.lessonSlug);
        return;
      }
    } catch {
      // the chat shows without a lesson
    }
    this.set({ loading: false });
  }

  async loadLesson(moduleSlug: string, lessonSlug: string): Promise<void> {
    const token = this.state.token;
    if (!token) return;
    this.set({ loading: true, phase: 'intro', quizDone: false, practiceDone: false });
    try {
      const { lesson, quizResult } = await fetchLessonContent(token, moduleSlug, lessonSlug);
      this.set({ lesson, messages: [] });
      lessonAction(token, 'startLesson', { moduleSlug, lessonSlug }).catch(() => {});
      this.appendIntro(lesson);
      if (quizResult && quizResult.score === quizResult.total) this.set({ quizDone: true });
    } catch (e) {
      this.append('system', `Ошибка: ${errorForm(e)}`);
    }
    this.set({ loading: false });
  }

  private appendIntro(lesson: LessonContent): void {
    this.append('system', `**УРОК ${lesson.number}**\n\n${lesson.title}`);
    if (lesson.videoUrl)
      this.append('assistant', 'Посмотри видео-урок:', {
        widget: { kind: 'video', url: lesson.videoUrl, thumbnail: lesson.videoThumbnail },
      });
    this.append('assistant', `Привет! Сегодня разберём тему **«${lesson.title}»**. Это урок ${lesson.number} — поехали!`);
    if (lesson.goal)
      this.append('assistant', `**ЦЕЛЬ**\n\n${lesson.goal}`, {
        actions: [
          { label: 'Понял →', value: 'continue_learning', variant: 'primary' },
          { label: 'Не понял', value: 'explain_simpler', variant: 'secondary' },
        ],
      });
  }

  /** An action button was pressed. */
  async act(value: string): Promise<void> {
    const lesson = this.state.lesson;
    switch (value) {
      case 'continue_learning': {
        this.append('user', 'Понял, продолжай!');
        this.set({ phase: 'learning' });
        for (const block of lesson?.explanation ?? [])
          if (block.type === 'term') this.append('assistant', '', { widget: { kind: 'term', ...(block.value as TermValue) } });
        await this.askMentor('Объясни мне основные концепции этого урока простым языком.');
        return;
      }
      case 'explain_simpler':
        this.append('user', 'Не понял, объясни проще.');
        await this.askMentor('Не понял цель урока. Объясни проще, простыми словами.');
        return;
      case 'start_quiz':
        this.presentQuiz();
        return;
      case 'start_artifact':
        this.presentPractice();
        return;
      case 'next_lesson': {
        const token = this.state.token;
        if (!token) return;
        try {
          const { next } = await fetchNextLesson(token);
          if (next) await this.loadLesson(next.moduleSlug, next.lessonSlug);
        } catch {
          // the screen stays as it is
        }
        return;
      }
    }
  }

  presentQuiz(): void {
    const lesson = this.state.lesson;
    if (!lesson) return;
    if (lesson.quiz.length === 0) {
      this.set({ quizDone: true });
      return;
    }
    this.set({ phase: 'quiz' });
    this.append('assistant', 'Проверим, как ты усвоил материал! 🧠', { widget: { kind: 'quiz', questions: lesson.quiz } });
  }

  presentPractice(): void {
    const lesson = this.state.lesson;
    if (!lesson) return;
    const tasks = requiredTasks(lesson);
    if (tasks.length === 0) {
      this.set({ practiceDone: true });
      return;
    }
    this.set({ phase: 'artifact' });
    tasks.forEach((task, i) =>
      this.append('assistant', i === 0 ? 'Время практики! 🛠' : '', { widget: { kind: 'artifact', task } }),
    );
  }

  /** A quiz run ended with `score` of `total`. */
  quizFinished(score: number, total: number): void {
    const lesson = this.state.lesson;
    const token = this.state.token;
    this.set({ quizDone: true });
    if (lesson && token)
      lessonAction(token, 'saveQuiz', {
        moduleSlug: lesson.moduleSlug,
        lessonSlug: lesson.slug,
        score,
        total,
        answers: {},
      }).catch(() => {});
    if (score === total) {
      const practice = lesson !== null && requiredTasks(lesson).length > 0;
      this.append('assistant', `Отлично! **${score}/${total}** — ты всё знаешь! 🎉`, {
        actions: [
          practice
            ? { label: '🛠 Практика →', value: 'start_artifact', variant: 'primary' }
            : { label: 'Следующий урок →', value: 'next_lesson', variant: 'primary' },
        ],
      });
    } else {
      this.append('assistant', `**${score}/${total}** — неплохо, но нужно 100%. Попробуй ещё раз!`, {
        actions: [{ label: 'Повторить квиз', value: 'start_quiz', variant: 'secondary' }],
      });
    }
  }

  async submitPractice(text: string): Promise<void> {
    this.append('user', text);
    this.set({ practiceDone: true });
    await this.askMentor(text);
    this.append('assistant', 'Задание отправлено на проверку! 📝', {
      actions: [{ label: 'Следующий урок →', value: 'next_lesson', variant: 'primary' }],
    });
  }

  async askQuestion(raw: string): Promise<void> {
    const text = raw.trim();
    if (!text) return;
    this.append('user', text);
    await this.askMentor(text);
  }

  private async askMentor(text: string): Promise<void> {
    const { token, lesson, streaming } = this.state;
    if (!token || !lesson || streaming) return;
    this.set({ streaming: true, streamText: '' });
    let failed = false;
    try {
      await sendMentorMessage(
        text,
        token,
        {
          onToken: (piece) => this.set({ streamText: this.state.streamText + piece }),
          onThinking: () => {},
          onDone: () => {},
          onError: (message) => {
            failed = true;
            this.set({ streaming: false, streamText: '' });
            this.append('system', `Ошибка: ${message}`);
          },
        },
        undefined,
        { moduleSlug: lesson.moduleSlug, lessonSlug: lesson.slug },
      );
    } catch {
      // a failed request keeps what arrived and says nothing more
    }
    if (failed) return;
    const answer = this.state.streamText;
    this.set({ streaming: false, streamText: '' });
    if (answer) this.append('assistant', answer);
    if (this.state.phase === 'learning') this.later(() => this.offerNext(), OFFER_DELAY_MS);
  }

  private offerNext(): void {
    const { lesson, quizDone, practiceDone } = this.state;
    if (!lesson) return;
    if (lesson.quiz.length > 0 && !quizDone)
      this.append('assistant', 'Готов проверить знания?', {
        actions: [{ label: '❓ Квиз →', value: 'start_quiz', variant: 'primary' }],
      });
    else if (requiredTasks(lesson).length > 0 && !practiceDone)
      this.append('assistant', 'Перейдём к практике?', {
        actions: [{ label: '🛠 Практика →', value: 'start_artifact', variant: 'primary' }],
      });
  }
}
