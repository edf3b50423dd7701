import type { ReactNode } from 'react';

import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { AiToolList } from '@/shared/components/AiTools';
import { t } from '@/shared/i18n';
import { APP_VERSION } from '@/shared/lib/constants';
import { cn } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

const SHELLS = [
  { label: null, value: '' },
  { label: 'Zsh', value: '/bin/zsh' },
  { label: 'Bash', value: '/bin/bash' },
  { label: 'Fish', value: '/bin/fish' },
] as const;
const FONT_SIZES = [11, 12, 13, 14, 15, 16];
const TAB_SIZES = [2, 4];

function Choice({ active, onClick, children, testId }: { active: boolean; onClick: () => void; children: ReactNode; testId?: string }) {
  return (
    <button
      type="button"
      onClick={onClick}
      data-testid={testId}
      aria-pressed={active}
      className={cn(
        'rounded-md border px-2.5 py-1 text-xs',
        active ? 'border-tv-accent/50 bg-tv-accent/10 text-tv-accent' : 'border-white/[0.08] hover:bg-white/[0.04]',
      )}
    >
      {children}
    </button>
  );
}

function Section({ label, children }: { label: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2 border-t border-white/[0.06] pt-3 first:border-t-0 first:pt-0">
      <div className="text-[10px] font-medium tracking-wider text-tv-text-tertiary uppercase">{label}</div>
      {children}
    </section>
  );
}

export function SettingsDialog() {
  const open = useAppStore((s) => s.settingsOpen);
  const setOpen = useAppStore((s) => s.setSettingsOpen);
  const settings = useAppStore((s) => s.settings);
  const update = useAppStore((s) => s.updateSettings);
  const tools = useAppStore((s) => s.cliTools);
  const flip = (value: boolean) => (value ? t('on') : t('off'));

  return (
    <Dialog open={open} onOpenChange={setOpen}>
      <DialogContent className="max-w-[420px]" data-testid="settings-dialog">
        <DialogHeader>
          <DialogTitle>{t('settings')}</DialogTitle>
          <DialogDescription>{t('settingsDesc')}</DialogDescription>
        </DialogHeader>
        <div className="flex flex-col gap-3">
          <Section label={t('shell')}>
            <div className="flex flex-wrap gap-1.5">
              {SHELLS.map((sh) => (
                <Choice key={sh.value} active={settings.shell === sh.value} onClick={() => update({ shell: sh.value })} testId={`settings-shell-${sh.label ?? 'default'}`}>
                  {sh.label ?? t('defaultShell')}
                </Choice>
              ))}
            </div>
          </Section>
          <Section label={t('fontSize')}>
            <div className="flex flex-wrap gap-1.5">
              {FONT_SIZES.map((size) => (
                <Choice key={size} active={settings.fontSize === size} onClick={() => update({ fontSize: size })} testId={`settings-font-${size}`}>
                  {size}
                </Choice>
              ))}
            </div>
            <div className="text-[11px] text-tv-text-tertiary">{t('fontSizeNote')}</div>
          </Section>
          <Section label={t('editor')}>
            <div className="flex items-center justify-between text-sm">
              {t('wordWrap')}
              <Choice active={settings.wordWrap} onClick={() => update({ wordWrap: !settings.wordWrap })} testId="settings-word-wrap">
                {flip(settings.wordWrap)}
              </Choice>
            </div>
            <div className="flex items-center justify-between text-sm">
              {t('lineNumbers')}
              <Choice active={settings.showLineNumbers} onClick={() => update({ showLineNumbers: !settings.showLineNumbers })} testId="settings-line-numbers">
                {flip(settings.showLineNumbers)}
              </Choice>
            </div>
            <div className="flex items-center justify-between text-sm">
              {t('tabSize')}
              <div className="flex gap-1.5">
                {TAB_SIZES.map((n) => (
                  <Choice key={n} active={settings.tabSize === n} onClick={() => update({ tabSize: n })} testId={`settings-tab-${n}`}>
                    {n}
                  </Choice>
                ))}
              </div>
            </div>
          </Section>
          {tools.length > 0 && (
            <Section label={t('aiTools')}>
              <AiToolList tools={tools} />
            </Section>
          )}
          <div className="flex justify-between border-t border-white/[0.06] pt-3 font-mono text-[10px] text-tv-text-tertiary">
            <span>Talvu v{APP_VERSION}</span>
            <span>{t('openSettings')}</span>
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}
