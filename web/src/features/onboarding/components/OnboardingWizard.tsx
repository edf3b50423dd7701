import { ArrowLeft, ArrowRight, ChevronRight, Folder, Terminal } from 'lucide-react';
import { useState, type ReactNode } from 'react';

import { Button } from '@/components/ui/button';
import { AiToolList } from '@/shared/components/AiTools';
import { TalvuIcon } from '@/shared/components/icons';
import { t } from '@/shared/i18n';
import { useAppOps } from '@/shared/lib/appOps';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

type Step = 0 | 1 | 2;

const parentOf = (path: string) => path.slice(0, path.lastIndexOf('/') + 1);

function Nav({ onBack, onNext, nextLabel, nextDisabled = false }: { onBack?: () => void; onNext: () => void; nextLabel: string; nextDisabled?: boolean }) {
  return (
    <div className="anim-4 flex gap-2">
      {onBack && (
        <Button variant="outline" className="flex-1" onClick={onBack} data-testid="onboarding-back">
          <ArrowLeft /> {t('onboardingBack')}
        </Button>
      )}
      <Button
        className={cn('flex-1 bg-tv-accent text-black hover:bg-tv-accent-light', nextDisabled && 'opacity-45')}
        disabled={nextDisabled}
        onClick={onNext}
        data-testid="onboarding-next"
      >
        {nextLabel} <ArrowRight />
      </Button>
    </div>
  );
}

function Heading({ title, line }: { title: string; line: string }) {
  return (
    <div className="anim-1 text-center">
      <h1 className="text-xl font-semibold">{title}</h1>
      <p className="mt-1 text-sm text-tv-text-secondary">{line}</p>
    </div>
  );
}

export function OnboardingWizard() {
  const { defaultShell, pickFolder, openProject } = useAppOps();
  const tools = useAppStore((s) => s.cliTools);
  const recent = useAppStore((s) => s.recentProjects);
  const [step, setStep] = useState<Step>(0);
  const [forward, setForward] = useState(true);
  const [selected, setSelected] = useState<string | null>(null);

  const go = (next: Step) => {
    setForward(next > step);
    setStep(next);
  };

  const choose = async () => {
    const path = await pickFolder();
    if (path) setSelected(path);
  };

  const finish = () => {
    if (!selected) return;
    useAppStore.getState().setOnboardingComplete(true);
    void openProject(selected);
  };

  let content: ReactNode;
  if (step === 0)
    content = (
      <>
        <div className="anim-1 flex justify-center animate-float">
          <TalvuIcon size={64} />
        </div>
        <Heading title={t('onboardingWelcome')} line={t('onboardingWelcomeDesc')} />
        <Nav onNext={() => go(1)} nextLabel={t('onboardingNext')} />
      </>
    );
  else if (step === 1)
    content = (
      <>
        <Heading title={t('onboardingCliTitle')} line={t('onboardingCliDesc')} />
        <div className="anim-2">
          {tools.length === 0 ? (
            <div className="text-center">
              <div className="text-sm">{t('onboardingCliNoneFound')}</div>
              <div className="text-xs text-tv-text-tertiary">{t('onboardingCliNoneFoundDesc')}</div>
            </div>
          ) : (
            <AiToolList tools={tools} />
          )}
        </div>
        <div className="anim-3 flex items-center gap-3 rounded-lg border border-white/[0.08] p-3">
          <Terminal className="size-4 text-tv-text-secondary" />
          <div className="flex flex-col">
            <span className="text-[10px] tracking-wider text-tv-text-tertiary uppercase">{t('onboardingShellDetected')}</span>
            <span className="font-mono text-xs" data-testid="onboarding-shell">{defaultShell}</span>
          </div>
        </div>
        <Nav onBack={() => go(0)} onNext={() => go(2)} nextLabel={t('onboardingNext')} />
      </>
    );
  else
    content = (
      <>
        <Heading title={t('onboardingProjectTitle')} line={t('onboardingProjectDesc')} />
        <button
          type="button"
          onClick={() => void choose()}
          data-testid="onboarding-choose-folder"
          className="anim-2 flex items-center gap-3 rounded-lg border border-white/[0.08] px-3 py-2.5 text-left hover:bg-white/[0.04]"
        >
          <Folder className="size-4" />
          <span className="flex min-w-0 flex-1 flex-col">
            <span className="text-sm">{t('onboardingProjectOpen')}</span>
            {selected && <span className="truncate font-mono text-[10px] text-tv-text-tertiary" data-testid="onboarding-selected">{selected}</span>}
          </span>
          <ChevronRight className="size-4 text-tv-text-tertiary" />
        </button>
        {recent.length > 0 && (
          <section className="anim-3 flex flex-col gap-1">
            <div className="text-[10px] tracking-wide text-tv-text-tertiary uppercase">{t('onboardingProjectRecent')}</div>
            {recent.map((p) => (
              <button
                key={p.path}
                type="button"
                onClick={() => setSelected(p.path)}
                data-testid="onboarding-recent"
                className={cn('group flex items-center gap-2 rounded px-2 py-1 text-left text-xs hover:bg-white/[0.04]', selected === p.path && 'bg-white/[0.06]')}
              >
                <Folder className={cn('size-3.5 shrink-0', selected === p.path && 'text-tv-accent')} />
                <span className="truncate">{p.name}</span>
                <span className="invisible min-w-0 truncate font-mono text-[10px] text-tv-text-tertiary group-hover:visible">{parentOf(p.path)}</span>
              </button>
            ))}
          </section>
        )}
        <Nav onBack={() => go(1)} onNext={finish} nextLabel={t('onboardingGetStarted')} nextDisabled={!selected} />
      </>
    );

  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-6" data-testid="onboarding" data-step={step + 1}>
      <div key={step} className={cn('flex w-full max-w-[400px] flex-col gap-5', forward ? 'step-slide-right' : 'step-slide-left')}>
        {content}
      </div>
      <div className="flex items-center gap-1.5">
        {[0, 1, 2].map((i) => (
          <span key={i} className={cn('h-1.5 rounded-full', i === step ? 'w-4 bg-tv-accent' : 'w-1.5 bg-white/20')} />
        ))}
      </div>
    </div>
  );
}
