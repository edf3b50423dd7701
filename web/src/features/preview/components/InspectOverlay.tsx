import { X } from 'lucide-react';

import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';

import { compactSelector, formatBox } from '../lib/format';

const TEXT_LIMIT = 120;

function Row({ label, value, title }: { label: string; value: string; title?: string }) {
  return (
    <>
      <span className="text-[var(--text-tertiary)]">{label}</span>
      <span className="truncate font-mono text-[var(--text-secondary)]" title={title}>
        {value}
      </span>
    </>
  );
}

export function InspectOverlay() {
  const result = useAppStore((s) => s.inspectResult);
  if (!result)
    return (
      <div className="py-6 text-center text-[11px] text-[var(--text-tertiary)]" data-testid="inspect-empty">
        {t('noInspectResult')}
      </div>
    );
  const text = result.textContent.replace(/\s+/g, ' ').slice(0, TEXT_LIMIT);
  const styles = Object.entries(result.computedStyles ?? {});
  return (
    <div className="flex max-h-[300px] flex-col gap-2 overflow-y-auto p-3" data-testid="inspect-result">
      <div className="flex items-center gap-2">
        <span
          className="min-w-0 flex-1 truncate font-mono text-[11px] text-[var(--talvu-accent)]"
          data-testid="inspect-selector"
        >
          {compactSelector(result)}
        </span>
        <button
          type="button"
          aria-label="close"
          className="flex size-5 items-center justify-center rounded text-[var(--text-tertiary)] hover:bg-white/[0.06] hover:text-[var(--text-primary)]"
          onClick={() => {
            const s = useAppStore.getState();
            s.clearInspectResult();
            s.setInspectMode(false);
          }}
        >
          <X className="size-3" />
        </button>
      </div>
      <div className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5 text-[10px]" data-testid="inspect-grid">
        <Row label={t('tagName')} value={`<${result.tagName}>`} />
        {result.id && <Row label="ID" value={`#${result.id}`} />}
        {result.className && <Row label={t('className')} value={result.className} />}
        <Row label={t('boundingBox')} value={formatBox(result.boundingBox)} />
        {result.textContent && <Row label={t('textContent')} value={text} title={text} />}
      </div>
      {styles.length > 0 && (
        <div className="flex flex-col gap-0.5">
          <span className="text-[9px] tracking-widest text-[var(--text-tertiary)] uppercase">
            {t('computedStyles')}
          </span>
          {styles.map(([name, value]) => (
            <div key={name} className="flex items-center gap-2 font-mono text-[10px]">
              <span className="shrink-0 text-[var(--text-tertiary)]">{name}</span>
              {name.includes('color') && value.startsWith('rgb') && (
                <span className="size-2.5 shrink-0 border border-white/10" style={{ backgroundColor: value }} />
              )}
              <span className="truncate text-[var(--text-secondary)]">{value}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
