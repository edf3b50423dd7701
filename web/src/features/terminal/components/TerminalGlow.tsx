import { useEffect, useRef } from 'react';

import { areaGlow, paintGlows, viewGlow } from '../lib/glow';

/**
 * The glows over the terminal area (and over its terminal, when one is shown),
 * painted once for each size of the area rather than on every frame of output.
 */
export function TerminalGlow({ withView }: { withView: boolean }) {
  const ref = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const canvas = ref.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    let width = 0;
    let height = 0;
    const paint = () => {
      const scale = window.devicePixelRatio || 1;
      const w = Math.max(1, Math.round(width * scale));
      const h = Math.max(1, Math.round(height * scale));
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
      }
      const glows = [areaGlow(width, height)];
      if (withView) glows.push(viewGlow(width, height));
      paintGlows(ctx, width, height, scale, glows);
    };
    const observer = new ResizeObserver(([entry]) => {
      width = entry.contentRect.width;
      height = entry.contentRect.height;
      paint();
    });
    observer.observe(canvas);
    // Moved to a screen of another pixel density, the picture is drawn again for it.
    let density: MediaQueryList | null = null;
    const watchDensity = () => {
      density?.removeEventListener('change', onDensity);
      density = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
      density.addEventListener('change', onDensity);
    };
    const onDensity = () => {
      watchDensity();
      paint();
    };
    watchDensity();
    return () => {
      observer.disconnect();
      density?.removeEventListener('change', onDensity);
    };
  }, [withView]);

  return (
    <canvas
      ref={ref}
      className="terminal-glow pointer-events-none absolute inset-0 z-20 h-full w-full"
      aria-hidden="true"
      data-testid="terminal-glow"
    />
  );
}
