import { AlertCircle, CheckCircle2, Loader2, Send } from 'lucide-react';
import { useRef, useState, type FormEvent } from 'react';

import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { t } from '@/shared/i18n';
import { trackEvent } from '@/shared/lib/analytics';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { MAX_DESCRIPTION, MAX_TITLE, sendFeedback, type FeedbackType } from '../lib/report';

type SubmitState = 'idle' | 'loading' | 'success' | 'error';

const TYPES = [
  { type: 'bug', symbol: '🐛', label: 'bugTypeBug', title: 'bugTitlePlaceholderBug', desc: 'bugDescPlaceholderBug' },
  { type: 'improvement', symbol: '✨', label: 'bugTypeImprovement', title: 'bugTitlePlaceholderImprovement', desc: 'bugDescPlaceholderImprovement' },
  { type: 'idea', symbol: '💡', label: 'bugTypeIdea', title: 'bugTitlePlaceholderIdea', desc: 'bugDescPlaceholderIdea' },
] as const;

const RESET_DELAY_MS = 200;

export function BugReportDialog() {
  const open = useAppStore((s) => s.bugReportOpen);
  const setOpen = useAppStore((s) => s.setBugReportOpen);
  const [kind, setKind] = useState<FeedbackType>('bug');
  const [title, setTitle] = useState('');
  const [description, setDescription] = useState('');
  const [state, setState] = useState<SubmitState>('idle');
  // Guards against a second submit before the state has re-rendered.
  const sending = useRef(false);

  const reset = () => {
    setKind('bug');
    setTitle('');
    setDescription('');
    setState('idle');
  };

  const onOpenChange = (next: boolean) => {
    setOpen(next);
    if (!next) setTimeout(reset, RESET_DELAY_MS);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (sending.current) return;
    sending.current = true;
    setState('loading');
    try {
      await sendFeedback(kind, title, description);
      trackEvent('bug_report_submitted', { type: kind });
      setState('success');
    } catch {
      setState('error');
    } finally {
      sending.current = false;
    }
  };

  const chosen = TYPES.find((x) => x.type === kind) ?? TYPES[0];

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-[420px]" data-testid="bug-report-dialog">
        <DialogHeader>
          <DialogTitle>{t('bugReportTitle')}</DialogTitle>
          <DialogDescription>{t('bugReportDesc')}</DialogDescription>
        </DialogHeader>
        {state === 'success' ? (
          <div className="flex flex-col items-center gap-3 py-4 text-center" data-testid="bug-report-success">
            <CheckCircle2 className="size-8 text-green-400" />
            <div className="text-sm">{t('bugSuccess')}</div>
            <Button
              onClick={() => {
                reset();
                setOpen(false);
              }}
            >
              {t('bugSuccessDone')}
            </Button>
          </div>
        ) : (
          <form className="flex flex-col gap-3" onSubmit={submit}>
            <div className="text-[11px] font-medium tracking-wider text-tv-text-tertiary uppercase">{t('bugTypeLabel')}</div>
            <div className="grid grid-cols-3 gap-2" role="radiogroup" aria-label="Type">
              {TYPES.map((x) => (
                <button
                  key={x.type}
                  type="button"
                  role="radio"
                  aria-checked={kind === x.type}
                  data-testid={`bug-type-${x.type}`}
                  onClick={() => setKind(x.type)}
                  className={cn(
                    'flex flex-col items-center gap-1 rounded-md border py-2 text-xs',
                    kind === x.type ? 'border-tv-accent/50 bg-tv-accent/10 text-tv-accent' : 'border-white/[0.08]',
                  )}
                >
                  <span className="text-base">{x.symbol}</span>
                  {t(x.label)}
                </button>
              ))}
            </div>
            <label className="flex flex-col gap-1 text-xs">
              {t('bugTitleLabel')}
              <input
                required
                maxLength={MAX_TITLE}
                value={title}
                onChange={(e) => setTitle(e.target.value)}
                placeholder={t(chosen.title)}
                data-testid="bug-title"
                className="rounded-md border border-white/[0.08] bg-transparent px-3 py-2 text-sm outline-none"
              />
            </label>
            <label className="flex flex-col gap-1 text-xs">
              {t('bugDescLabel')}
              <textarea
                required
                rows={4}
                maxLength={MAX_DESCRIPTION}
                value={description}
                onChange={(e) => setDescription(e.target.value)}
                placeholder={t(chosen.desc)}
                data-testid="bug-description"
                className="resize-none rounded-md border border-white/[0.08] bg-transparent px-3 py-2 text-sm outline-none"
              />
            </label>
            {state === 'error' && (
              <div className="flex items-center gap-2 rounded-md bg-red-500/10 px-3 py-2 text-xs text-red-400" data-testid="bug-report-error">
                <AlertCircle className="size-4" />
                {t('bugError')}
              </div>
            )}
            <Button type="submit" disabled={state === 'loading'} className="w-full" data-testid="bug-submit">
              {state === 'loading' ? <Loader2 className="animate-spin" /> : <Send />}
              {state === 'loading' ? t('bugSubmitting') : t('bugSubmit')}
            </Button>
          </form>
        )}
      </DialogContent>
    </Dialog>
  );
}
