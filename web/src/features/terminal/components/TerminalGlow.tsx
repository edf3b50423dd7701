import { GlowCanvas } from '@/shared/components/GlowCanvas';
import { terminalAreaGlow, terminalViewGlow, type Glow } from '@/shared/lib/glow';

const areaOnly = (w: number, h: number): Glow[] => [terminalAreaGlow(w, h)];
const areaAndView = (w: number, h: number): Glow[] => [terminalAreaGlow(w, h), terminalViewGlow(w, h)];

/** The glows over the terminal area, and over its terminal when one is shown. */
export function TerminalGlow({ withView }: { withView: boolean }) {
  return (
    <GlowCanvas
      glowsFor={withView ? areaAndView : areaOnly}
      className="terminal-glow absolute inset-0 z-20 h-full w-full"
      data-testid="terminal-glow"
    />
  );
}
