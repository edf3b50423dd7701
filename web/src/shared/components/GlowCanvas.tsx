import { useEffect, useRef } from 'react';

import { cn } from '@/shared/lib/utils';
import { paintGlows, type Glow } from '@/shared/lib/glow';

/**
 * A canvas filling its box (placed by `className`) with the glows `glowsFor` gives
 * for the box's size, drawn again only when that size or the screen's pixel
 * density changes. `glowsFor` must keep its identity between renders.
 *
 * `detail` is canvas pixels per device pixel. At 1 the picture is copied as it is
 * whenever something over it is drawn, the cheapest way (measured); below 1 it is
 * stretched up (the glows are smooth enough for that), which costs more per frame
 * than a copy, less than the gradient, and a fraction of the memory.
 */
export function GlowCanvas({
  glowsFor,
  detail = 1,
  className,
  onPainted,
  ...rest
}: {
  glowsFor: (width: number, height: number) => Glow[];
  detail?: number;
  className?: string;
  onPainted?: () => void;
  'data-testid'?: string;
}) {
  const ref = useRef<HTMLCanvasElement>(null);
  const painted = useRef(onPainted);
  painted.current = onPainted;

  useEffect(() => {
    const canvas = ref.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    let width = 0;
    let height = 0;
    const paint = () => {
      const scale = (window.devicePixelRatio || 1) * detail;
      const w = Math.max(1, Math.round(width * scale));
      const h = Math.max(1, Math.round(height * scale));
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
      }
      paintGlows(ctx, width, height, scale, glowsFor(width, height));
      painted.current?.();
    };
    const observer = new ResizeObserver(([entry]) => {
      width = entry.contentRect.width;
      height = entry.contentRect.height;
      paint();
    });
    observer.observe(canvas);
    // Moved to a screen of another pixel density, the picture is drawn again for it.
    let density: MediaQueryList | null = null;
    const onDensity = () => {
      watchDensity();
      paint();
    };
    const watchDensity = () => {
      density?.removeEventListener('change', onDensity);
      density = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
      density.addEventListener('change', onDensity);
    };
    watchDensity();
    return () => {
      observer.disconnect();
      density?.removeEventListener('change', onDensity);
    };
  }, [glowsFor, detail]);

  return <canvas ref={ref} className={cn('pointer-events-none', className)} aria-hidden="true" {...rest} />;
}
