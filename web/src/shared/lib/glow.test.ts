import { describe, expect, test } from 'vitest';

import { pageGlow, paintGlows, terminalAreaGlow, terminalViewGlow } from './glow';

describe('glows', () => {
  test.each([
    [600, 800],
    [1200, 300],
  ])(
    'the view glow passes through the farthest corner of a %ix%i box, shaped as half its width to its height',
    (w, h) => {
      const { rx, ry } = terminalViewGlow(w, h);
      expect((w / 2 / rx) ** 2 + (h / ry) ** 2).toBeCloseTo(1, 10);
      expect(rx / ry).toBeCloseTo(w / 2 / h, 10);
    },
  );

  test('the terminal area glow spans 120 % by 80 % of its box, the page glow 140 % by 90 %, both from the top middle', () => {
    expect(terminalAreaGlow(500, 700)).toMatchObject({ cx: 250, cy: 0, rx: 600, ry: 560 });
    expect(pageGlow(1000, 800)).toMatchObject({ cx: 500, cy: 0, rx: 1400, ry: 720 });
  });

  test('each glow fills the whole canvas in device pixels, an ellipse from the top middle in the accent colour', () => {
    const calls: string[] = [];
    let transform = [1, 0, 0, 1, 0, 0];
    const filled: number[][] = [];
    const stops: string[][] = [];
    const ctx = {
      canvas: { width: 1000, height: 1400 },
      setTransform: (...m: number[]) => {
        transform = m;
      },
      clearRect: (...r: number[]) => calls.push(`clear ${r.join(' ')}`),
      createRadialGradient: (...g: number[]) => {
        calls.push(`gradient ${g.join(' ')} at ${transform[4]} ${transform[5]}`);
        const own: string[] = [];
        stops.push(own);
        return { addColorStop: (at: number, colour: string) => own.push(`${at} ${colour}`) };
      },
      fillRect: (x: number, y: number, w: number, h: number) => {
        const [a, , , d, e, f] = transform;
        filled.push([a * x + e, d * y + f, a * (x + w) + e, d * (y + h) + f]);
      },
      fillStyle: null as unknown,
    };
    paintGlows(ctx as unknown as CanvasRenderingContext2D, 500, 700, 2, [
      terminalAreaGlow(500, 700),
      terminalViewGlow(500, 700),
    ]);

    expect(calls[0]).toBe('clear 0 0 1000 1400');
    for (const rect of filled) rect.forEach((v, i) => expect(v).toBeCloseTo([0, 0, 1000, 1400][i], 9));
    // Centred at the top middle: the gradient's origin maps to (500, 0) on the canvas.
    expect(calls.slice(1)).toEqual([
      'gradient 0 0 0 0 0 560 at 500 0',
      `gradient 0 0 0 0 0 ${Math.SQRT2 * 700} at 500 0`,
    ]);
    expect(stops[0]).toEqual([
      '0 rgba(196, 168, 130, 0.08)',
      '0.4 rgba(196, 168, 130, 0.03)',
      '0.7 rgba(196, 168, 130, 0)',
    ]);
    expect(stops[1][0]).toBe(`0 rgba(196, 168, 130, ${0x14 / 255})`);
    expect(transform).toEqual([1, 0, 0, 1, 0, 0]);
  });
});
