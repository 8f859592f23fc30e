import { describe, expect, it } from 'vitest';
import { TRANSFORM_TEXT, changesNothing, normalizeTransformInput, readRotationAngle, straightenAngle } from './transform-rules.js';

describe('transform input', () => {
  it.each([
    ['scalePercent for both', { scalePercent: 50 }, { scaleX: 0.5, scaleY: 0.5 }],
    ['percent on one side, ratio on the other', { scalePercentX: 50, scaleY: 2 }, { scaleX: 0.5, scaleY: 2 }],
    ['angle by its short name', { angle: 12, canvasMode: 'expand' }, { angleDegrees: 12, canvasMode: 'expand' }],
    ['unknown canvas mode keeps', { canvasMode: 'grow' }, { canvasMode: 'keep' }],
  ])('%s', (_name, input, want) => {
    expect(normalizeTransformInput(input)).toMatchObject(want);
  });

  it.each([
    [{ angleDegrees: 'x' }, TRANSFORM_TEXT.notNumber],
    [{ angleDegrees: 36001 }, TRANSFORM_TEXT.angle],
    [{ scaleX: 0 }, TRANSFORM_TEXT.scale],
    [{ scalePercent: 10001 }, TRANSFORM_TEXT.scale],
    [{ offsetYMM: -5000.5 }, TRANSFORM_TEXT.offset],
  ])('refuses %o', (input, message) => {
    expect(() => normalizeTransformInput(input)).toThrow(message);
  });

  it('sees a full turn as no change', () => {
    expect(changesNothing(normalizeTransformInput({ angleDegrees: 360 }))).toBe(true);
    expect(changesNothing(normalizeTransformInput({ angleDegrees: 0.5 }))).toBe(false);
  });
});

describe('rotation panel angle and straightening', () => {
  it.each([
    ['270 is sent as typed', '270', 270],
    ['359.95 folds to -0.05', '359.95', TRANSFORM_TEXT.tinyAngle],
    ['0.1 is enough', ' 0.1 ', 0.1],
    ['empty', '', TRANSFORM_TEXT.angle],
  ])('%s', (_name, text, want) => {
    if (typeof want === 'number') expect(readRotationAngle(text)).toBe(want);
    else expect(() => readRotationAngle(text)).toThrow(want);
  });

  it.each([
    [88, -2],
    [3.456, 3.46],
    [-46, 44],
    [0.04, null],
  ])('a line measured at %s° is corrected by %s°', (measured, want) => {
    expect(straightenAngle(measured)).toBe(want);
  });
});

describe('transform preview geometry', async () => {
  const { transformStepGeometry } = await import('./transform-preview.js');
  it('a 100 × 50 mm page turned 30° in "expand" is 111.6 × 93.3 mm', () => {
    const g = transformStepGeometry(400, 200, { widthMM: 100, heightMM: 50 }, { angleDegrees: 30, canvasMode: 'expand' });
    expect([Math.round(g.board.widthMM * 10) / 10, Math.round(g.board.heightMM * 10) / 10]).toEqual([111.6, 93.3]);
    expect([g.widthPx, g.heightPx]).toEqual([446, 373]);
  });
  it('"fit" keeps the page and shrinks the picture into it; big canvases stop at 1800 px', () => {
    const g = transformStepGeometry(400, 200, { widthMM: 100, heightMM: 50 }, { angleDegrees: 30, canvasMode: 'fit' });
    expect(g.board).toEqual({ widthMM: 100, heightMM: 50 });
    expect(g.fit).toBeCloseTo(50 / 93.3, 2);
    const big = transformStepGeometry(4000, 2000, { widthMM: 100, heightMM: 50 }, { scalePercent: 200, canvasMode: 'keep' });
    expect([big.widthPx, big.heightPx]).toEqual([1800, 900]);
  });
});
