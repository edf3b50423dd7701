import { ArrowDown, ArrowUp } from 'lucide-react';

import { WithTooltip } from '@/shared/ui/tooltip';
import { t } from '@/shared/i18n';

function Count({ n, up, testId }: { n: number; up: boolean; testId: string }) {
  const Arrow = up ? ArrowUp : ArrowDown;
  return (
    <WithTooltip label={`${n} ${t(up ? 'gitAhead' : 'gitBehind')}`} side="bottom">
      <span
        className={`flex shrink-0 items-center text-[10px] ${up ? 'text-[#22c55e]' : 'text-[#ef4444]'}`}
        data-testid={testId}
      >
        <Arrow className="size-3" />
        {n}
      </span>
    </WithTooltip>
  );
}

/** Commits ahead of (green, up) and behind (red, down) the upstream; a zero shows nothing. */
export function AheadBehind({
  ahead,
  behind,
  testIdPrefix,
}: {
  ahead?: number;
  behind?: number;
  testIdPrefix: string;
}) {
  return (
    <>
      {(ahead ?? 0) > 0 && <Count n={ahead!} up testId={`${testIdPrefix}-ahead`} />}
      {(behind ?? 0) > 0 && <Count n={behind!} up={false} testId={`${testIdPrefix}-behind`} />}
    </>
  );
}
