// The course as the maker's web service serves it.
import { authFetch } from '@/shared/lib/makerService';

export interface ContentBlock {
  type: 'text' | 'term' | 'diagram' | 'realWorld';
  value: unknown;
}

export interface TermValue {
  term: string;
  definition: string;
  etymology?: string;
}

export interface QuizQuestion {
  question: string;
  options: string[];
  correctIndex: number;
  explanation?: string;
}

export interface ArtifactDefinition {
  slug: string;
  title: string;
  description: string;
  type: string;
  optional?: boolean;
  rubric?: string[];
}

export interface LessonContent {
  title: string;
  number: string;
  slug: string;
  moduleSlug: string;
  goal?: string;
  analogy?: string;
  videoUrl?: string;
  videoThumbnail?: string;
  explanation: ContentBlock[];
  quiz: QuizQuestion[];
  artifacts?: ArtifactDefinition[];
  misconceptions?: Array<{ myth: string; reality: string }>;
}

export interface NextLesson {
  moduleSlug: string;
  lessonSlug: string;
  title: string;
  number: string;
}

export const fetchNextLesson = (token: string) =>
  authFetch<{ next: NextLesson | null; allComplete: boolean }>('/api/academy/mobile-lesson/next', token);

// The slugs go in as they are: the service's own slugs need no escaping.
export const fetchLessonContent = (token: string, moduleSlug: string, lessonSlug: string) =>
  authFetch<{ lesson: LessonContent; state: unknown; quizResult: { score: number; total: number } | null }>(
    `/api/academy/mobile-lesson?moduleSlug=${moduleSlug}&lessonSlug=${lessonSlug}`,
    token,
  );

export const lessonAction = (token: string, action: string, data: Record<string, unknown>) =>
  authFetch<unknown>('/api/academy/mobile-lesson/actions', token, {
    method: 'POST',
    body: JSON.stringify({ action, ...data }),
  });

export const requiredTasks = (lesson: LessonContent) => (lesson.artifacts ?? []).filter((a) => a.optional !== true);
