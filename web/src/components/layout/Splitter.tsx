import { cn } from '@/shared/lib/utils';

/** A 1 px line with a 5 px grab area centred on it, above the panes on both sides (a terminal view is raised too). */
export function Splitter({
  orientation,
  dragging,
  onMouseDown,
  label,
}: {
  orientation: 'vertical' | 'horizontal';
  dragging: boolean;
  onMouseDown: (e: React.MouseEvent) => void;
  label: string;
}) {
  const vertical = orientation === 'vertical';
  return (
    <div
      role="separator"
      aria-orientation={orientation}
      aria-label={label}
      data-dragging={dragging || undefined}
      className={cn('relative z-20 shrink-0', vertical ? 'w-px' : 'h-px', dragging ? 'bg-tv-accent' : 'bg-white/[0.06]')}
    >
      <div
        onMouseDown={onMouseDown}
        className={cn(
          'absolute transition-colors',
          vertical ? 'inset-y-0 -left-[2px] w-[5px] cursor-col-resize' : 'inset-x-0 -top-[2px] h-[5px] cursor-row-resize',
          dragging ? 'bg-tv-accent/30' : 'hover:bg-white/[0.04]',
        )}
      />
    </div>
  );
}
