import { describe, expect, it } from 'vitest';

import { mirrorBoxes } from '../lib/boxes.js';
import { padNumber } from './numbering-values.js';
import {
  BOX_UNDO_DEPTH,
  MAX_NUMBERING_OUTPUTS,
  anchorHint,
  cleanNumberingBoxes,
  countNumberingOutputs,
  expandNumberingJobs,
  labelPreviewMetrics,
  numberingCommitMode,
  numberingJobOptions,
  numberingOpenValues,
  numberingRange,
  numberingScopeHint,
  numberingTargets,
  pushBoxSnapshot,
  readNumberingFields,
} from './numbering-rules.js';

const box = (left, top, right, bottom) => ({ left, top, right, bottom });
const entries = (n) => Array.from({ length: n }, (_, i) => ({ id: `p${i + 1}` }));
const THREE_BOXES = [box(0.1, 0.1, 0.2, 0.2), box(0.3, 0.1, 0.4, 0.2), box(0.5, 0.1, 0.6, 0.2)];

// Every output page of a run: its entry id, numbers and boxes.
function outputs(settings, tab) {
  const targets = numberingTargets(tab.items, new Set(tab.selected), settings);
  const jobs = expandNumberingJobs(targets, settings.copies, settings.duplex);
  return {
    targets,
    jobs,
    pages: jobs.map((job) => ({ id: job.entry.id, ...numberingJobOptions(settings, job) })),
  };
}

describe('output pages and their numbers', () => {
  it('two pages × three boxes × two copies run 1..12, copies continuing the sequence', () => {
    const settings = { scope: 'selected', startNumber: 1, increment: 1, copies: 2, boxes: THREE_BOXES };
    const { pages, jobs, targets } = outputs(settings, { items: entries(3), selected: ['p1', 'p3'] });
    expect(pages.map((p) => [p.id, p.numbers])).toEqual([
      ['p1', [1, 2, 3]],
      ['p3', [4, 5, 6]],
      ['p1', [7, 8, 9]],
      ['p3', [10, 11, 12]],
    ]);
    expect(pages.map((p) => p.pageIndex)).toEqual([0, 1, 2, 3]);
    expect(numberingRange(settings, jobs)).toEqual({ fromNumber: 1, toNumber: 12 });
    expect(numberingCommitMode(targets, jobs.length)).toBe('splice');
  });

  it('the same number in every box of a page', () => {
    const settings = { scope: 'selected', startNumber: 1, increment: 1, copies: 2, sameNumber: true, boxes: THREE_BOXES };
    const { pages, jobs } = outputs(settings, { items: entries(2), selected: ['p1', 'p2'] });
    expect(pages.map((p) => p.numbers)).toEqual([
      [1, 1, 1],
      [2, 2, 2],
      [3, 3, 3],
      [4, 4, 4],
    ]);
    expect(numberingRange(settings, jobs)).toEqual({ fromNumber: 1, toNumber: 4 });
  });

  it('duplex pairs share their numbers and back sides carry mirrored boxes', () => {
    const two = [box(0.1, 0.1, 0.3, 0.2), box(0.6, 0.5, 0.7, 0.6)];
    const settings = { scope: 'firstTwo', startNumber: 1, increment: 1, copies: 3, duplex: true, mirror: true, boxes: two };
    const { pages } = outputs(settings, { items: entries(4), selected: [] });
    expect(pages.map((p) => [p.id, p.numbers])).toEqual([
      ['p1', [1, 2]],
      ['p2', [1, 2]],
      ['p1', [3, 4]],
      ['p2', [3, 4]],
      ['p1', [5, 6]],
      ['p2', [5, 6]],
    ]);
    expect(pages[0].boxes).toEqual(two);
    expect(pages[1].boxes).toEqual(mirrorBoxes(two));
    expect(pages[1].boxes[0].left).toBeCloseTo(0.7);
  });

  it('duplex on a one-page tab uses that page as front and back and replaces it as one block', () => {
    const settings = { scope: 'firstTwo', startNumber: 1, copies: 1, duplex: true, boxes: THREE_BOXES.slice(0, 1) };
    const { pages, targets, jobs } = outputs(settings, { items: entries(1), selected: [] });
    expect(pages.map((p) => [p.id, p.numbers])).toEqual([
      ['p1', [1]],
      ['p1', [1]],
    ]);
    // Two outputs for two targets would read as an in-place replace, which keeps one of them.
    expect(numberingCommitMode(targets, jobs.length)).toBe('splice');
    expect(numberingCommitMode(entries(2), 2)).toBe('replace');
  });

  it.each([
    ['firstTwo without duplex', { scope: 'firstTwo' }, 3, [], ['p1']],
    ['"all" reads as firstTwo', { scope: 'all', duplex: true }, 3, [], ['p1', 'p2']],
    ['selected in tab order', { scope: 'selected' }, 4, ['p4', 'p2'], ['p2', 'p4']],
    ['nothing selected', { scope: 'selected' }, 4, [], []],
    ['empty tab', { scope: 'firstTwo' }, 0, [], []],
  ])('targets: %s', (_, settings, n, selected, ids) => {
    expect(numberingTargets(entries(n), new Set(selected), settings).map((e) => e.id)).toEqual(ids);
  });

  it('step 0 counts as 1, a negative step counts down, a start of 0 numbers from 0', () => {
    const job = { setIndex: 1, back: false };
    expect(numberingJobOptions({ startNumber: 5, increment: 0, boxes: THREE_BOXES }, job).numbers).toEqual([8, 9, 10]);
    expect(numberingJobOptions({ startNumber: 10, increment: -1, boxes: THREE_BOXES }, job).numbers).toEqual([7, 6, 5]);
    expect(numberingJobOptions({ startNumber: 0, increment: 1, boxes: THREE_BOXES }, { setIndex: 0 }).numbers).toEqual([0, 1, 2]);
  });

  it('fills the stamp defaults the settings leave empty', () => {
    expect(numberingJobOptions({ boxes: [] }, { setIndex: 0 })).toMatchObject({
      digitCount: 3,
      fontSizePt: 10,
      color: '#000000',
      baselineMM: 0,
      align: 'center',
      vAlign: 'center',
      fontPath: '',
    });
  });

  it('counts outputs without expanding them; the limit is 99,999 copies of a pair', () => {
    expect(countNumberingOutputs(2, 99_999, true)).toBe(MAX_NUMBERING_OUTPUTS);
    expect(countNumberingOutputs(1, 99_999, true)).toBe(MAX_NUMBERING_OUTPUTS);
    expect(countNumberingOutputs(3, 99_999, false)).toBeGreaterThan(MAX_NUMBERING_OUTPUTS);
    expect(countNumberingOutputs(3, 1e12, false)).toBe(3 * 99_999);
    expect(countNumberingOutputs(2, 'x', false)).toBe(2);
  });
});

describe('the panel fields', () => {
  it.each([
    ['empty fields take the defaults', {}, { startNumber: 0, increment: 1, copies: 1, digitCount: 3, fontSizePt: 10, color: '#000000', baselineMM: 0 }],
    ['zeros', { increment: '0', digitCount: '0', fontSizePt: '0', copies: '0' }, { increment: 1, digitCount: 3, fontSizePt: 10, copies: 1 }],
    ['out of range', { startNumber: '-5', digitCount: '20', copies: '500000' }, { startNumber: 0, digitCount: 12, copies: 99_999 }],
    ['fractions and negative steps', { startNumber: '3.7', increment: '-2.5', baselineMM: '-1.25' }, { startNumber: 3, increment: -2, baselineMM: -1.25 }],
    ['colours', { color: 'red' }, { color: '#000000' }],
    ['a colour', { color: '#12aBef' }, { color: '#12aBef' }],
  ])('%s', (_, fields, want) => {
    expect(readNumberingFields(fields)).toMatchObject(want);
  });

  it('opening values: defaults, exact flags, boxes ordered, tiny or broken ones dropped, at most 8', () => {
    const given = [box(0.6, 0.9, 0.2, 0.1), box(0.1, 0.1, 0.103, 0.5), box(0, Number.NaN, 1, 1), ...Array(10).fill(box(0, 0, 0.1, 0.1))];
    const v = numberingOpenValues({ boxes: given, duplex: 'yes', mirror: true, align: 'sideways', resultDestination: 'current' });
    expect(v.boxes[0]).toEqual(box(0.2, 0.1, 0.6, 0.9));
    expect(v.boxes).toHaveLength(6);
    expect(v).toMatchObject({ startNumber: 1, digitCount: 3, duplex: false, mirror: true, align: 'center', resultDestination: 'current', scope: 'selected' });
    expect(numberingOpenValues({}).resultDestination).toBe('newTab');
    expect(cleanNumberingBoxes(null)).toEqual([]);
  });

  it('label previews: digit count 3 shows 001, a longer number stays whole', () => {
    expect(padNumber(1, readNumberingFields({ digitCount: '3' }).digitCount)).toBe('001');
    expect(padNumber(12345, 3)).toBe('12345');
  });

  it('label size follows the page: 10 pt on a 297 mm page 842 px tall is 10 px; small sizes stay readable', () => {
    const m = labelPreviewMetrics({ fontSizePt: 10, baselineMM: 2.97 }, 297, 297 * (72 / 25.4));
    expect(m.fontPx).toBeCloseTo(10);
    expect(m.shiftPx).toBeCloseTo(2.97 * (72 / 25.4));
    expect(labelPreviewMetrics({ fontSizePt: 1 }, 297, 100).fontPx).toBe(6);
  });
});

describe('hints', () => {
  it.each([
    [true, 'firstTwo', '양면은 원고 1, 2페이지를 앞·뒤로 씁니다.'],
    [false, 'firstTwo', '원고 1페이지만 원본으로 복제합니다.'],
    [true, 'selected', '선택 페이지를 순서대로 앞·뒤 한 쌍씩 같은 번호로 매깁니다.'],
    [false, 'selected', '선택한 모든 페이지에 원본 순서대로 번호를 매깁니다. 수량 1은 각 페이지에 한 번 적용합니다.'],
  ])('scope hint, duplex %s, %s', (duplex, scope, text) => {
    expect(numberingScopeHint(duplex, scope)).toBe(text);
  });

  it.each([
    ['top-left', '위 왼쪽'],
    ['top-center', '위 가운데'],
    ['center-right', '가운데 오른쪽'],
    ['center-center', '가운데'],
    ['bottom-center', '아래 가운데'],
    ['bottom-right', '아래 오른쪽'],
  ])('anchor %s reads %s', (anchor, text) => {
    expect(anchorHint(anchor)).toBe(text);
  });
});

describe('box undo stack', () => {
  const state = (left, selected = [0], primary = 0) => ({ boxes: [box(left, 0, left + 0.1, 0.1)], selected, primary });
  it('skips a snapshot equal to the top and keeps the last 40', () => {
    let stack = pushBoxSnapshot([], state(0.1));
    expect(pushBoxSnapshot(stack, state(0.1))).toBe(stack);
    expect(pushBoxSnapshot(stack, state(0.1, [0], 1))).toHaveLength(2);
    expect(pushBoxSnapshot(stack, state(0.1, [], 0))).toHaveLength(2);
    for (let i = 0; i < 50; i += 1) stack = pushBoxSnapshot(stack, state(i / 100));
    expect(stack).toHaveLength(BOX_UNDO_DEPTH);
    expect(stack[0].boxes[0].left).toBeCloseTo(0.1);
  });
  it('holds copies, not the live boxes', () => {
    const live = state(0.2);
    const stack = pushBoxSnapshot([], live);
    live.boxes[0].left = 0.9;
    expect(stack[0].boxes[0].left).toBe(0.2);
  });
});
