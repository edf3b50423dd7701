import { cn } from '@/shared/lib/utils';

const SIZES = { sm: 12, md: 16, lg: 20 } as const;
const RAY_OPACITY = [0.3, 0.3, 0.4, 0.4, 0.6, 0.6, 0.8, 1];

/** An eight-ray spinner in the accent colour. */
export function Loader({ size = 'md', className }: { size?: keyof typeof SIZES; className?: string }) {
  const px = SIZES[size];
  return (
    <svg
      width={px}
      height={px}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2.5}
      strokeLinecap="round"
      role="status"
      className={cn('talvu-spinner text-tv-accent', className)}
    >
      {RAY_OPACITY.map((opacity, i) => {
        const a = (i * Math.PI) / 4;
        const x1 = 12 + Math.cos(a) * 5;
        const y1 = 12 + Math.sin(a) * 5;
        const x2 = 12 + Math.cos(a) * 10;
        const y2 = 12 + Math.sin(a) * 10;
        return <line key={i} x1={x1} y1={y1} x2={x2} y2={y2} strokeOpacity={opacity} />;
      })}
    </svg>
  );
}
