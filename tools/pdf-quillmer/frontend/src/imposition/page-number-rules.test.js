import { describe, expect, it } from 'vitest';
import {
  anchorHint,
  anchorOf,
  barColorText,
  barTextColor,
  chooseFormat,
  formatNumberText,
  liveStampLayout,
  liveStampNumber,
  pageNumberJobOptions,
  pageNumberRange,
  pageNumberSide,
  pageNumberTargets,
  presetFileLabel,
  presetMenuPlace,
  presetText,
  rangeHint,
  readPresetText,
} from './page-number-rules.js';

describe('the side of a page number', () => {
  it.each([
    ['right single', { align: 'right' }, ['right', 'right', 'right']],
    ['right duplex mirrors even positions', { align: 'right', duplex: true }, ['right', 'left', 'right']],
    ['left duplex', { align: 'left', duplex: true }, ['left', 'right', 'left']],
    ['odd left wins over the chosen side', { align: 'right', duplex: true, oddPagesOnLeft: true }, ['left', 'right', 'left']],
    ['centre never mirrors', { align: 'center', duplex: true, oddPagesOnLeft: true }, ['center', 'center', 'center']],
  ])('%s', (_, settings, sides) => {
    expect([1, 2, 3].map((p) => pageNumberSide(settings, p))).toEqual(sides);
  });

  it('is decided in the page: every job has mirrorSide false and its own side by tab position', () => {
    const pages = [{ position: 4 }, { position: 5 }];
    const jobs = pageNumberJobOptions({ align: 'right', vAlign: 'bottom', duplex: true, startNumber: 3.7, fontPath: '' }, pages);
    expect(jobs.map((j) => [j.align, j.number, j.mirrorSide])).toEqual([
      ['left', 3, false],
      ['right', 4, false],
    ]);
    expect(jobs[0]).toMatchObject({
      format: '- {#} -',
      fontSizePt: 10,
      backgroundWidthMM: 30,
      backgroundHeightMM: 9,
      backgroundColor: '#174f76',
      drawBackground: false,
    });
  });
});

describe('range and hints', () => {
  it.each([
    [3, 7, 10, 3, 7],
    [7, 3, 10, 3, 7],
    [1, 99, 10, 1, 10],
    ['', 'x', 10, 1, 1],
    [0, 2.6, 10, 1, 2],
  ])('from %s to %s of %s targets reads %s..%s', (from, to, count, a, b) => {
    expect(pageNumberRange(from, to, count)).toEqual({ fromIndex: a, toIndex: b });
  });

  it('tells the range, the numbers and the sides', () => {
    const range = { fromIndex: 3, toIndex: 7 };
    expect(rangeHint({ startNumber: 1, align: 'center' }, 10, range)).toBe('대상 10쪽 중 3~7쪽 → 번호 1~5');
    expect(rangeHint({ startNumber: 1, align: 'left', oddPagesOnLeft: true, duplex: true }, 10, range)).toBe(
      '대상 10쪽 중 3~7쪽 → 번호 1~5 · 홀수 왼쪽 · 짝수 오른쪽',
    );
    expect(rangeHint({ startNumber: 0, align: 'center', duplex: true }, 10, range)).toBe('대상 10쪽 중 3~7쪽 → 번호 0~4 · 양면 좌우 대칭');
    expect(rangeHint({}, 0, range)).toBe('대상 페이지 없음');
    expect([anchorHint('center', 'center'), anchorHint('left', 'top'), anchorHint('center', 'bottom')]).toEqual(['가운데', '위 왼쪽', '아래 가운데']);
    expect([anchorOf('left', 'center'), anchorOf('right', 'top'), anchorOf('x', 'y')]).toEqual(['bottom-center', 'top-right', 'bottom-center']);
  });

  it('numbers the targets of the range from the start, counting tab positions only for sides', () => {
    const items = [1, 2, 3, 4].map((n) => ({ id: `p${n}` }));
    const targets = pageNumberTargets(items, new Set(['p2', 'p4']), 'selected');
    expect(targets.map((t) => t.position)).toEqual([2, 4]);
    expect(pageNumberTargets(items, new Set(), 'all')).toHaveLength(4);
    const range = { fromIndex: 2, toIndex: 3 };
    // Pages outside the range, or not targets (0), get no number from the apply: none is previewed.
    expect([0, 1, 2, 3, 4].map((p) => liveStampNumber({ startNumber: 5 }, p, range))).toEqual([null, null, 5, 6, null]);
  });
});

describe('labels', () => {
  it.each([
    ['- {#} -', 7, '- 7 -'],
    ['{###}', 7, '007'],
    ['{#}/{##}', 7, '7/07'],
    [`{${'#'.repeat(14)}}`, 7, '000000000007'],
    ['{##}', 123456, '123456'],
    ['p. ', 7, 'p. 7'],
    ['', 7, '7'],
    ['{#}', 0, '0'],
    ['{#}', -3, '0'],
    ['{#}', 'x', '0'],
  ])('%s with %s gives %s', (format, value, label) => {
    expect(formatNumberText(format, value)).toBe(label);
  });

  it('chooses the format, else prefix and suffix, else the default', () => {
    expect(chooseFormat({ format: '{#}쪽' })).toBe('{#}쪽');
    expect(chooseFormat({ format: '', prefix: 'p' })).toBe('p{#}');
    expect(chooseFormat({ suffix: '쪽' })).toBe('{#}쪽');
    expect(chooseFormat({})).toBe('- {#} -');
  });
});

describe('bar colours', () => {
  it.each([
    ['#ffffff', '#172b3a', '255, 255, 255 (R,G,B)'],
    ['204060', '#ffffff', '32, 64, 96 (R,G,B)'],
    ['#fff', '#ffffff', '23, 79, 118 (R,G,B)'],
  ])('%s has text %s and reads %s', (color, text, rgb) => {
    expect(barTextColor(color)).toBe(text);
    expect(barColorText(color)).toBe(rgb);
  });
});

describe('live stamp', () => {
  const A4 = { widthMM: 210, heightMM: 297 };
  const H = (297 * 72) / 25.4;
  const W = (210 * 72) / 25.4;
  const pt = 72 / 25.4;

  it('stands on the baseline of the back end, on the side the page gets', () => {
    const settings = { align: 'right', vAlign: 'bottom', duplex: true, fontSizePt: 10, offsetBottomMM: 10, offsetSideMM: 12, format: '{#}' };
    const odd = liveStampLayout(settings, A4, 1, 1);
    expect(odd).toMatchObject({ bar: false, label: '1', shiftPct: -100 });
    expect(odd.leftPct).toBeCloseTo(100 - ((12 * pt) / W) * 100, 6);
    expect(odd.topPct).toBeCloseTo(((H - 10 * pt) / H) * 100, 6);
    const even = liveStampLayout(settings, A4, 2, 2);
    expect(even.shiftPct).toBe(0);
    expect(even.leftPct).toBeCloseTo(((12 * pt) / W) * 100, 6);
    expect(liveStampLayout({ ...settings, vAlign: 'top', fontSizePt: 2 }, A4, 1, 1).topPct).toBeCloseTo(((10 * pt + 4) / H) * 100, 6);
  });

  it('shows the bar unclamped, where the back end would place it before its limits', () => {
    const settings = {
      align: 'center',
      vAlign: 'bottom',
      fontSizePt: 10,
      offsetBottomMM: 400,
      drawBackground: true,
      backgroundWidthMM: 20,
      backgroundHeightMM: 8,
      backgroundColor: '#204060',
    };
    const bar = liveStampLayout(settings, A4, 3, 1);
    const bh = 8 * pt;
    expect(bar).toMatchObject({ bar: true, color: '#ffffff', background: '#204060' });
    expect(bar.leftPct).toBeCloseTo(((W - 20 * pt) / 2 / W) * 100, 6);
    expect(bar.topPct).toBeCloseTo(((H - 400 * pt - 3.5 - bh / 2) / H) * 100, 6);
    expect(bar.topPct).toBeLessThan(0);
  });
});

describe('presets', () => {
  const fonts = ['/fonts/a.ttf'];

  it('writes the kept fields and reads them back', () => {
    const settings = {
      scope: 'all',
      startNumber: 4,
      fontPath: '/fonts/a.ttf',
      fontSizePt: 12,
      align: 'right',
      vAlign: 'top',
      oddPagesOnLeft: false,
      duplex: true,
      offsetBottomMM: 8,
      offsetSideMM: 9,
      format: '',
      prefix: 'p',
      drawBackground: true,
      backgroundWidthMM: 40,
      backgroundHeightMM: 10,
      backgroundColor: '#112233',
      fromIndex: 3,
    };
    const text = presetText('하단', settings);
    expect(text).toContain('\n  "format": "tarvex-pdf-page-num"');
    const data = JSON.parse(text);
    expect(Object.keys(data)).toEqual(['format', 'version', 'name', 'settings']);
    expect(data.settings).not.toHaveProperty('fromIndex');
    const { patch, name } = readPresetText(text, fonts);
    expect(name).toBe('하단');
    expect(patch).toMatchObject({
      scope: 'all',
      startNumber: 4,
      fontPath: '/fonts/a.ttf',
      align: 'right',
      vAlign: 'top',
      duplex: true,
      format: 'p{#}',
      drawBackground: true,
      backgroundColor: '#112233',
    });
  });

  it('repairs values and leaves absent keys, except the always-ruled ones', () => {
    const text = JSON.stringify({
      format: 'tarvex-pdf-page-num',
      name: 'x.SET',
      settings: { startNumber: -2.5, fontSizePt: 0, fontPath: '/not/listed.ttf', align: 'middle', backgroundWidthMM: 'a' },
    });
    const { patch, name } = readPresetText(text, fonts);
    expect(name).toBe('x');
    expect(patch).toEqual({
      startNumber: 0,
      fontSizePt: 10,
      align: 'center',
      vAlign: 'bottom',
      oddPagesOnLeft: false,
      duplex: false,
      drawBackground: false,
      format: '- {#} -',
      backgroundWidthMM: 30,
    });
  });

  it.each([
    ['not JSON', '{', undefined],
    ['an n-up preset', JSON.stringify({ format: 'tarvex-pdf-custom-nup', settings: {} }), '지원하지 않는 프리셋 파일입니다.'],
    ['no settings', JSON.stringify({ format: 'tarvex-pdf-page-num' }), '지원하지 않는 프리셋 파일입니다.'],
    ['settings not an object', JSON.stringify({ format: 'tarvex-pdf-page-num', settings: [1] }), '프리셋 설정이 없습니다.'],
  ])('refuses %s', (_, text, error) => {
    const answer = readPresetText(text, fonts);
    expect(answer.patch).toBeUndefined();
    if (error) expect(answer.error).toBe(error);
    else expect(answer.parse).toBe(true);
  });

  it('labels files and keeps the menu inside the window', () => {
    expect(presetFileLabel('/x/page-num-presets/하단 가운데.SET')).toBe('하단 가운데');
    expect(presetMenuPlace({ right: 100, bottom: 40 }, { width: 200, height: 100 }, { width: 800, height: 600 })).toEqual({ left: 8, top: 45 });
    expect(presetMenuPlace({ right: 790, bottom: 560 }, { width: 200, height: 100 }, { width: 800, height: 600 })).toEqual({ left: 590, top: 492 });
  });
});
