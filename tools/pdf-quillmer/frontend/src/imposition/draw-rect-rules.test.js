import { describe, expect, it } from 'vitest';
import {
  drawRectAnchorHint,
  drawRectHint,
  drawRectOptions,
  drawRectPageSize,
  drawRectTargets,
  isSingleRectSelection,
  linkedGroup,
  matchRecordedRefs,
  normalizeRectBox,
  normalizeRectBoxes,
  objectAtPoint,
  objectGroup,
  parseRectAngle,
  recordedRefsFor,
  rectRowText,
  scaledRectFontSize,
} from './draw-rect-rules.js';

const b = (left, top, right, bottom) => ({ left, top, right, bottom });
const obj = (index, type, bounds, path = [index]) => ({ index, type, bounds, path });

describe('boxes', () => {
  it.each([
    ['reversed edges are ordered', b(0.5, 0.6, 0.1, 0.2), b(0.1, 0.2, 0.5, 0.6)],
    ['past the page is kept up to -2..3', b(-2.5, -0.5, 3.5, 0.2), b(-2, -0.5, 3, 0.2)],
    ['a sliver is no box', b(0.1, 0.1, 0.1015, 0.5), undefined],
    ['not finite is no box', b(0.1, Number.NaN, 0.2, 0.3), undefined],
  ])('%s', (_, input, want) => {
    const got = normalizeRectBox(input);
    if (want === undefined) expect(got).toBeUndefined();
    else expect(got).toMatchObject(want);
  });

  it('keeps at most 16 and their text, size and recorded objects', () => {
    const many = Array.from({ length: 18 }, (_, i) => ({ ...b(0.01 * i, 0.1, 0.01 * i + 0.05, 0.2), text: `t${i}`, fontSizePt: i === 0 ? 3 : 14 }));
    many[1].appliedSources = { e1: [{ index: 2, type: 'path' }] };
    const kept = normalizeRectBoxes(many);
    expect(kept).toHaveLength(16);
    expect(kept[0]).not.toHaveProperty('fontSizePt');
    expect(kept[1]).toMatchObject({ text: 't1', fontSizePt: 14, appliedSources: { e1: [{ index: 2, type: 'path' }] } });
  });

  it('scales the font size with the area when resized (12 → 16.97 for twice the width)', () => {
    expect(scaledRectFontSize(12, b(0, 0, 0.2, 0.1), b(0, 0, 0.4, 0.1))).toBeCloseTo(16.97, 2);
    expect(scaledRectFontSize(undefined, b(0, 0, 0.2, 0.1), b(0, 0, 0.1, 0.05))).toBe(6);
    expect(scaledRectFontSize(150, b(0, 0, 0.1, 0.1), b(0, 0, 0.3, 0.3))).toBe(200);
  });

  it('lists a box in mm of the reference page as it shows, turned and cropped', () => {
    const turned = { widthMM: 210, heightMM: 297, rotation: 90 };
    expect(drawRectPageSize(turned)).toEqual({ widthMM: 297, heightMM: 210 });
    const cropped = { widthMM: 200, heightMM: 300, cropLeft: 0, cropBottom: 0.5, cropRight: 0.5, cropTop: 1 };
    expect(drawRectPageSize(cropped)).toEqual({ widthMM: 100, heightMM: 150 });
    expect(drawRectPageSize({ widthMM: 0, heightMM: 10 })).toEqual({ widthMM: 210, heightMM: 297 });
    expect(rectRowText({ ...b(0.1, 0.1, 0.5, 0.2), text: '가나다라마바사아자차카타파하' }, 0, drawRectPageSize(turned))).toBe(
      '1. 29.7, 21.0\u3000118.8×21.0 · 가나다라마바사아자차카타',
    );
  });
});

describe('targets and hints', () => {
  const items = [1, 2, 3, 4].map((n) => ({ id: `p${n}` }));
  it.each([
    ['the current page', { scope: 'current', parity: 'all' }, ['p3']],
    ['the current page of the wrong parity', { scope: 'current', parity: 'even' }, []],
    ['selected even pages', { scope: 'selected', parity: 'even' }, ['p2']],
    ['all odd pages', { scope: 'all', parity: 'odd' }, ['p1', 'p3']],
  ])('%s', (_, settings, ids) => {
    const targets = drawRectTargets(items, new Set(['p1', 'p2', 'p3']), 'p3', settings);
    expect(targets.map((t) => t.item.id)).toEqual(ids);
  });

  it('falls back to the first page without a current one', () => {
    expect(drawRectTargets(items, new Set(), 'gone', { scope: 'current' }).map((t) => t.item.id)).toEqual(['p1']);
  });

  it('tells the scope, parity and boxes, or why nothing is drawn', () => {
    expect(drawRectHint({ scope: 'selected', parity: 'even' }, 0, 2)).toEqual({ text: '선택 페이지 범위에 짝수 페이지가 없습니다.', error: true });
    expect(drawRectHint({ scope: 'all', parity: 'all' }, 3, 2).text).toBe(
      '모든 페이지 · 홀수/짝수 모두 · 대상 3페이지 · 사각형 2개. 그린 사각형을 다시 눌러 수정. 숫자는 휠로 변경.',
    );
    expect(drawRectHint({ scope: 'current' }, 1, 0).text).toContain('사각형을 드래그해 추가.');
  });

  it.each([
    ['left', 'top', false, '위 왼쪽'],
    ['center', 'center', false, '가운데'],
    ['right', 'center', false, '가운데 오른쪽'],
    ['right', 'bottom', false, '아래 오른쪽'],
    ['left', 'top', true, '오른쪽 위'],
    ['center', 'bottom', true, '왼쪽'],
    ['right', 'center', true, '아래'],
    ['center', 'center', true, '가운데'],
  ])('anchor %s %s vertical %s reads %s', (align, vAlign, vertical, text) => {
    expect(drawRectAnchorHint(align, vAlign, vertical)).toBe(text);
  });
});

describe('angle field', () => {
  it.each([
    ['', { blank: true }],
    ['370', { angle: 10 }],
    ['-190', { angle: 170 }],
    ['0.05', { error: '회전 각도는 0.1도 이상이어야 합니다.' }],
    ['720', { error: '회전 각도는 0.1도 이상이어야 합니다.' }],
    ['36001', { error: '회전 각도는 -36000~36000도 범위로 입력하세요.' }],
    ['abc', { error: '회전 각도는 -36000~36000도 범위로 입력하세요.' }],
  ])('%s', (text, want) => {
    expect(parseRectAngle(text)).toEqual(want);
  });
});

describe('options sent to the back end', () => {
  it('fills the run defaults and sends a box size only when at least 4', () => {
    const options = drawRectOptions({ cornerMM: 'x', strokeMM: '', fontSizePt: -1, charSpacingPt: '2', drawStroke: false }, [
      { ...b(0.1, 0.1, 0.5, 0.2), text: 'A', fontSizePt: 3, appliedSources: { e: [] } },
    ]);
    expect(options).toMatchObject({
      cornerMM: 0,
      strokeMM: 0.4,
      fontSizePt: 12,
      charSpacingPt: 2,
      baselineMM: 0,
      drawStroke: false,
      drawFill: true,
      align: 'center',
      vAlign: 'center',
      vertical: false,
    });
    expect(options.boxes).toEqual([{ ...b(0.1, 0.1, 0.5, 0.2), text: 'A' }]);
  });
});

describe('finding drawn rectangles among page objects', () => {
  const background = obj(0, 'path', b(0, 0, 1, 1));
  const rect = obj(1, 'path', b(0.1, 0.1, 0.5, 0.2));
  const label = obj(2, 'text', b(0.2, 0.12, 0.3, 0.18));
  const other = obj(3, 'text', b(0.6, 0.6, 0.7, 0.7));
  const listing = [background, rect, label, other];

  it('picks the text under the point, then its rectangle, never the background first', () => {
    expect(objectAtPoint(listing, { x: 0.25, y: 0.15 })).toBe(label);
    expect(objectAtPoint(listing, { x: 0.12, y: 0.11 })).toBe(rect);
    expect(objectAtPoint(listing, { x: 0.9, y: 0.9 })).toBe(background);
    expect(objectGroup(listing, label)).toEqual([rect, label]);
    expect(objectGroup(listing, other)).toEqual([other]);
  });

  it('links a box to the shape overlapping it above 0.55, with its texts', () => {
    expect(linkedGroup(listing, b(0.1, 0.1, 0.45, 0.2))).toEqual([rect, label]);
    expect(linkedGroup(listing, b(0.1, 0.1, 0.3, 0.3))).toEqual([]);
  });

  it('tells a rectangle selection from other selections', () => {
    expect(isSingleRectSelection([rect, label])).toBe(true);
    expect(isSingleRectSelection([rect, other])).toBe(false);
    expect(isSingleRectSelection([background])).toBe(false);
    expect(isSingleRectSelection([rect, obj(4, 'form', b(0.1, 0.1, 0.2, 0.2))])).toBe(false);
  });

  it('deletes only recorded objects still found where they were drawn', () => {
    const recorded = [
      { index: 1, type: 'path', bounds: rect.bounds },
      { index: 2, type: 'text', bounds: label.bounds },
      { index: 5, type: 'path', bounds: b(0.7, 0.8, 0.9, 0.9) },
      { index: 3, type: 'text' },
    ];
    // An object edit in between deleted the background: the indexes moved down by one, so the
    // recorded 1 and 2 now name the label and the unrelated text.
    const fresh = [obj(0, 'path', rect.bounds), obj(1, 'text', label.bounds), obj(2, 'text', other.bounds)];
    const matched = matchRecordedRefs(recorded, fresh);
    expect(matched.map((r) => [r.index, r.type])).toEqual([
      [0, 'path'],
      [1, 'text'],
    ]);
    expect(matchRecordedRefs([{ index: 1, type: 'path', bounds: rect.bounds }], [obj(1, 'text', rect.bounds)])).toEqual([]);
  });

  it('collects the distinct recorded references of one entry', () => {
    const boxes = [
      {
        appliedSources: {
          e1: [
            { index: 1, type: 'path' },
            { index: -1, type: 'text' },
          ],
          e2: [{ index: 9, type: 'path' }],
        },
      },
      {
        appliedSources: {
          e1: [
            { index: 1, type: 'path' },
            { index: 2.5, type: 'text' },
            { index: 2, type: 'text' },
          ],
        },
      },
      {},
    ];
    expect(recordedRefsFor(boxes, 'e1')).toEqual([
      { index: 1, type: 'path' },
      { index: 2, type: 'text' },
    ]);
  });
});
