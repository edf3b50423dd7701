import { Check, FileText, Play, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { cn } from '@/shared/lib/utils';

import type { ArtifactDefinition, QuizQuestion } from '../lib/lessonApi';

export function TermWidget({ term, definition, etymology }: { term: string; definition: string; etymology?: string }) {
  return (
    <div className="rounded-lg border border-white/[0.08] bg-white/[0.03] p-3 text-sm" data-testid="lesson-term">
      <div className="font-bold">{term}</div>
      {etymology && <div className="text-xs text-tv-text-tertiary italic">{etymology}</div>}
      <div className="mt-1 text-tv-text-secondary">{definition}</div>
    </div>
  );
}

export function VideoWidget({ url, thumbnail }: { url: string; thumbnail?: string }) {
  const [playing, setPlaying] = useState(!thumbnail);
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    if (playing && thumbnail) void video.current?.play().catch(() => {});
  }, [playing, thumbnail]);
  if (!playing)
    return (
      <button
        type="button"
        className="group relative block w-full overflow-hidden rounded-lg"
        onClick={() => setPlaying(true)}
        data-testid="lesson-video-poster"
      >
        <img src={thumbnail} alt="" className="w-full opacity-80 group-hover:opacity-100" />
        <span className="absolute inset-0 m-auto flex size-12 items-center justify-center rounded-full bg-black/50">
          <Play className="size-5 fill-white text-white" />
        </span>
        <span className="absolute bottom-2 left-2 text-[10px] font-semibold tracking-wider text-white">ВИДЕО-УРОК</span>
      </button>
    );
  return (
    <video ref={video} src={url} poster={thumbnail} controls preload="metadata" className="w-full rounded-lg" data-testid="lesson-video" />
  );
}

const EXPLANATION_DELAY_MS = 400;
const NEXT_QUESTION_DELAY_MS = 1500;

export function QuizWidget({
  questions,
  onFinished,
}: {
  questions: QuizQuestion[];
  onFinished: (score: number, total: number) => void;
}) {
  const [index, setIndex] = useState(0);
  const [score, setScore] = useState(0);
  const [chosen, setChosen] = useState<number | null>(null);
  const [explained, setExplained] = useState(false);
  const [ended, setEnded] = useState(false);
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const q = questions[index];
  if (!q) return null;

  const choose = (i: number) => {
    if (chosen !== null || ended) return;
    setChosen(i);
    const newScore = score + (i === q.correctIndex ? 1 : 0);
    setScore(newScore);
    timers.current.push(
      setTimeout(() => {
        setExplained(true);
        timers.current.push(
          setTimeout(() => {
            if (index + 1 < questions.length) {
              setIndex(index + 1);
              setChosen(null);
              setExplained(false);
            } else {
              setEnded(true);
              onFinished(newScore, questions.length);
            }
          }, NEXT_QUESTION_DELAY_MS),
        );
      }, EXPLANATION_DELAY_MS),
    );
  };

  return (
    <div className="rounded-lg border border-white/[0.08] bg-white/[0.03] p-3" data-testid="lesson-quiz">
      <div className="text-[10px] tracking-wider text-tv-text-tertiary uppercase">
        Вопрос {index + 1} из {questions.length}
      </div>
      <div className="my-2 text-sm font-medium">{q.question}</div>
      <div className="flex flex-col gap-1.5">
        {q.options.map((option, i) => {
          const correct = chosen !== null && i === q.correctIndex;
          const wrong = chosen === i && i !== q.correctIndex;
          return (
            <button
              key={i}
              type="button"
              disabled={chosen !== null}
              onClick={() => choose(i)}
              data-testid="quiz-option"
              className={cn(
                'flex w-full items-center justify-between rounded-md border px-3 py-2 text-left text-sm',
                correct
                  ? 'border-green-500/50 bg-green-500/15 text-green-300'
                  : wrong
                    ? 'border-red-500/50 bg-red-500/15 text-red-300'
                    : 'border-white/[0.08] hover:bg-white/[0.05]',
              )}
            >
              {option}
              {correct && <Check className="size-4" />}
              {wrong && <X className="size-4" />}
            </button>
          );
        })}
      </div>
      {explained && q.explanation && <div className="mt-2 text-xs text-tv-text-secondary">{q.explanation}</div>}
    </div>
  );
}

export function ArtifactWidget({ task, onSubmit }: { task: ArtifactDefinition; onSubmit: (text: string) => void }) {
  const [text, setText] = useState('');
  return (
    <div className="rounded-lg border border-white/[0.08] bg-white/[0.03] p-3 text-sm" data-testid="lesson-artifact">
      <div className="flex items-center gap-2 font-medium">
        <FileText className="size-4 text-tv-accent" />
        {task.title}
      </div>
      <div className="mt-1 text-tv-text-secondary">{task.description}</div>
      {task.rubric && task.rubric.length > 0 && (
        <div className="mt-2 rounded-md bg-white/[0.03] p-2 text-xs">
          <div className="mb-1 font-semibold">Критерии оценки</div>
          {task.rubric.map((item, i) => (
            <div key={i}>• {item}</div>
          ))}
        </div>
      )}
      <textarea
        rows={4}
        value={text}
        onChange={(e) => setText(e.target.value)}
        placeholder="Напиши свой ответ..."
        className="mt-2 w-full resize-none rounded-md border border-white/[0.08] bg-transparent p-2 text-sm outline-none"
        data-testid="artifact-answer"
      />
      <button
        type="button"
        disabled={text.trim() === ''}
        onClick={() => onSubmit(text.trim())}
        className="mt-2 w-full rounded-md bg-tv-accent/20 py-2 text-sm font-medium text-tv-accent disabled:opacity-45"
        data-testid="artifact-submit"
      >
        Отправить на проверку
      </button>
    </div>
  );
}
