import { createPortal } from 'react-dom';

import { pageGlow, type Glow } from '@/shared/lib/glow';

import { GlowCanvas } from './GlowCanvas';

const glows = (w: number, h: number): Glow[] => [pageGlow(w, h)];

// Until the canvas has its picture, the page's style sheet draws the same light.
const drawn = () => document.body.classList.add('glow-drawn');

/**
 * The warm light from the top, beneath everything, 60 px beyond each edge of the
 * window. As large as the window, it is kept at a sixteenth of its pixels.
 */
export function PageGlow() {
  return createPortal(
    <GlowCanvas
      glowsFor={glows}
      detail={1 / 4}
      onPainted={drawn}
      className="fixed -left-[60px] -top-[60px] z-0 h-[calc(100%+120px)] w-[calc(100%+120px)]"
      data-testid="page-glow"
    />,
    document.body,
  );
}
