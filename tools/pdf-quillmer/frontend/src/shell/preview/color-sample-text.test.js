import { describe, expect, it } from 'vitest';

import { canvasPixelAt, colorSampleText, displayModeOf, mergeNativeSample, oneLineText, sampleTooltips } from './color-sample-text.js';

const cyan = { r: 0, g: 255, b: 255, a: 255 };
const orange = { r: 255, g: 128, b: 0, a: 255 };

describe('colorSampleText', () => {
  const cases = [
    {
      name: 'native CMYK, one decimal each',
      sample: { ...cyan, native: true, nativeSpace: 'CMYK', c: 100, m: 0, y: 12.34, k: 5.05 },
      mode: 'RGB',
      text: '원본 CMYK 100.0 / 0.0 / 12.3 / 5.1%\n화면 RGB 0,255,255',
    },
    {
      name: 'native Gray',
      sample: { r: 128, g: 128, b: 128, native: true, nativeSpace: 'Gray', gray: 50.2 },
      mode: 'Gray',
      text: '원본 Gray 50.2\n화면 RGB 128,128,128',
    },
    {
      name: 'native Gray without a value reads the luma',
      sample: { ...orange, native: true, nativeSpace: 'Gray' },
      mode: 'RGB',
      text: '원본 Gray 151\n화면 RGB 255,128,0',
    },
    { name: 'native RGB wins over the mode', sample: { ...orange, native: true, nativeSpace: 'RGB' }, mode: 'CMYK', text: '원본 RGB 255, 128, 0\n(#ff8000)' },
    { name: 'mode CMYK converts the screen colour', sample: orange, mode: 'CMYK', text: '환산 CMYK 0.0 / 49.8 / 100.0 / 0.0%\n화면 RGB 255,128,0' },
    { name: 'mode Mixed adds the hex', sample: orange, mode: 'Mixed', text: '환산 CMYK 0.0 / 49.8 / 100.0 / 0.0%\n화면 RGB 255,128,0 (#ff8000)' },
    { name: 'near black is pure K', sample: { r: 0, g: 0, b: 0 }, mode: 'CMYK', text: '환산 CMYK 0.0 / 0.0 / 0.0 / 100.0%\n화면 RGB 0,0,0' },
    { name: 'a dark gray keeps its K below 100', sample: { r: 51, g: 51, b: 51 }, mode: 'CMYK', text: '환산 CMYK 0.0 / 0.0 / 0.0 / 80.0%\n화면 RGB 51,51,51' },
    { name: 'mode Gray', sample: orange, mode: 'Gray', text: 'Gray 151\n화면 RGB 255,128,0' },
    { name: 'mode RGB, lower-case hex of two digits', sample: { r: 10, g: 0, b: 171 }, mode: 'RGB', text: 'RGB 10, 0, 171\n(#0a00ab)' },
    { name: 'unknown mode reads as RGB', sample: cyan, mode: undefined, text: 'RGB 0, 255, 255\n(#00ffff)' },
  ];
  it.each(cases)('$name', ({ sample, mode, text }) => {
    expect(colorSampleText(sample, mode)).toBe(text);
  });

  it('joins the lines with a middle dot for the one-line form', () => {
    expect(oneLineText('원본 CMYK 1.0 / 0.0 / 0.0 / 0.0%\n\n화면 RGB 1,2,3')).toBe('원본 CMYK 1.0 / 0.0 / 0.0 / 0.0% · 화면 RGB 1,2,3');
  });

  it('gives a native sample its detail as both tooltips, a converted one the warning', () => {
    expect(sampleTooltips({ native: true, detail: 'PDF 이미지 원본 픽셀' }, 'RGB', 'x')).toEqual({
      status: 'PDF 이미지 원본 픽셀',
      heading: 'PDF 이미지 원본 픽셀',
    });
    expect(sampleTooltips({ native: true }, 'RGB', 'x').status).toBe('PDF 원본에서 읽은 값');
    expect(sampleTooltips(orange, 'Mixed', 'x').heading).toBe('미리보기 화면 RGB · CMYK는 환산값(원본 잉크값과 다를 수 있음)');
    expect(sampleTooltips(orange, 'RGB', 'line')).toEqual({ status: 'line', heading: 'line' });
  });
});

describe('mergeNativeSample', () => {
  const screen = { r: 10, g: 20, b: 30, a: 255 };
  const cases = [
    { name: 'not found keeps the screen colour', answer: { found: false, detail: '해당 위치에서 원본 색을 찾지 못함' }, out: { ...screen, native: false } },
    {
      name: 'CMYK keeps the screen RGB beside the inks, missing inks 0',
      answer: { found: true, space: 'DeviceCMYK', r: 0, g: 255, b: 255, c: 100, m: 0, y: 0, detail: 'PDF 이미지 원본 픽셀' },
      out: { ...screen, native: true, nativeSpace: 'CMYK', c: 100, m: 0, y: 0, k: 0, detail: 'PDF 이미지 원본 픽셀' },
    },
    {
      name: 'Gray takes the non-zero channels of the answer',
      answer: { found: true, space: 'DeviceGray', r: 128, g: 0, b: 128, gray: 50.2, detail: '' },
      out: { r: 128, g: 20, b: 128, a: 255, native: true, nativeSpace: 'Gray', gray: 50.2, detail: '원본 이미지' },
    },
    {
      name: 'RGB takes the finite channels of the answer',
      answer: { found: true, space: 'DeviceRGB', r: 0, g: 200, b: 'x', detail: '패스 채우기색(표시 RGB)' },
      out: { r: 0, g: 200, b: 30, a: 255, native: true, nativeSpace: 'RGB', detail: '패스 채우기색(표시 RGB)' },
    },
  ];
  it.each(cases)('$name', ({ answer, out }) => {
    expect(mergeNativeSample(screen, answer)).toEqual(out);
  });
});

describe('the display mode and the pixel under the pointer', () => {
  it.each([
    { name: 'a page marked gray', entry: { grayscale: true }, known: { badgeMode: 'CMYK' }, mode: 'Gray' },
    { name: 'the badge', entry: { id: 'p' }, known: { badgeMode: 'Mixed' }, mode: 'Mixed' },
    { name: 'an unknown badge falls to the cache', entry: { id: 'p' }, known: { badgeMode: 'Unknown', cachedMode: 'CMYK' }, mode: 'CMYK' },
    { name: 'a blank page', entry: { isBlank: true }, known: { badgeMode: 'Blank', cachedMode: 'CMYK' }, mode: 'RGB' },
    { name: 'no entry', entry: null, known: {}, mode: 'RGB' },
  ])('$name', ({ entry, known, mode }) => {
    expect(displayModeOf(entry, known)).toBe(mode);
  });

  it('maps client points to canvas pixels, edges inside, outside nothing', () => {
    const box = { left: 100, top: 50, width: 200, height: 100 };
    expect(canvasPixelAt(box, 400, 200, 100, 50)).toEqual({ column: 0, row: 0 });
    expect(canvasPixelAt(box, 400, 200, 300, 150)).toEqual({ column: 399, row: 199 });
    expect(canvasPixelAt(box, 400, 200, 200.75, 100)).toEqual({ column: 201, row: 100 });
    expect(canvasPixelAt(box, 400, 200, 99, 100)).toBeNull();
    expect(canvasPixelAt({ ...box, width: 0.5 }, 400, 200, 100, 60)).toBeNull();
  });
});
