import { useEffect, useRef, useState } from 'react';

import { t } from '@/shared/i18n';

/** The go-to-line box over the editor area; `onGo` gets the typed text on Enter. */
export function GoToLineDialog({
  open,
  lines,
  onGo,
  onClose,
}: {
  open: boolean;
  lines: number;
  onGo: (text: string) => void;
  onClose: () => void;
}) {
  const [text, setText] = useState('');
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    setText('');
    const frame = requestAnimationFrame(() => inputRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [open]);

  if (!open) return null;
  return (
    <div className="absolute inset-0 z-30" data-testid="goto-line">
      <div className="absolute inset-0" data-testid="goto-backdrop" onClick={onClose} />
      <div className="absolute top-[20%] left-1/2 w-64 -translate-x-1/2 rounded-md border border-[var(--border-default)] bg-[var(--bg-surface)] p-3 shadow-lg backdrop-blur">
        <div className="mb-2 text-xs font-medium text-[var(--text-primary)]">{t('goToLineTitle')}</div>
        <input
          ref={inputRef}
          inputMode="numeric"
          value={text}
          data-testid="goto-input"
          placeholder={t('goToLinePlaceholder').replace('{max}', String(lines))}
          className="h-7 w-full rounded border border-[var(--border-default)] bg-[var(--bg-base-solid)] px-2 text-xs text-[var(--text-primary)] outline-none placeholder:text-[var(--text-tertiary)] focus:border-[var(--border-focus)]"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              onGo(text);
            } else if (e.key === 'Escape') {
              e.preventDefault();
              onClose();
            }
          }}
        />
      </div>
    </div>
  );
}
