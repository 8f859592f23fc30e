import { describe, expect, it, vi } from 'vitest';

import { createScanCorrection, manualAngleOf, measureProgressShown } from './scan-correction.js';
import { checkEraseBorderWidth } from './erase-borders.js';

const page = (n, extra = {}) => ({ id: `p${n}`, filePath: '/scan.pdf', pageNo: n, widthMM: 210, heightMM: 297, ...extra });

// A tab of `items`, a fake bridge and a page-target resolver of scope all / pageNumbers and parity.
function setup(items, App = {}) {
  const session = { items, selectedIds: new Set() };
  const commits = [];
  const toasts = [];
  const env = {
    App,
    pageCore: {
      latestEntries: (entries) => entries,
      canOpenTab: () => true,
      prepareObjectEdits: async () => {},
      commitResultItems: (args) => {
        commits.push(args);
        return { ok: true, newTab: false };
      },
    },
    hooks: {
      has: (name) => name === 'pageTargets',
      call: (name, context, options) => {
        const numbers = options.pageNumbers ?? items.map((_, i) => i + 1);
        return numbers.filter((n) => options.parity !== 'odd' || n % 2 === 1).filter((n) => options.parity !== 'even' || n % 2 === 0);
      },
    },
    ui: { showToast: (text, kind) => toasts.push([text, kind]), setBusy: () => {}, errorText: (e) => e?.message ?? String(e) },
    progress: { show: () => {}, set: () => {}, hide: () => {}, isOpen: () => true },
  };
  return { scan: createScanCorrection(env), context: { session, holder: null }, commits, toasts };
}

describe('footer centring', () => {
  it('measures the odd neighbours of even targets for reference, moves and reports only the targets', async () => {
    const requests = [];
    const App = {
      MeasureFooterNumberShifts: vi.fn(async (list) => {
        requests.push(...list);
        return list.map((r) => ({ found: true, offsetXMM: r.even ? 2 : 0.1, offsetYMM: r.even ? -1 : 0.1, visualRightMM: r.even ? 2 : 0.1 }));
      }),
      ShiftPage: vi.fn(async () => ({ filePath: '/moved.pdf', pageNo: 1 })),
    };
    const items = [page(1), page(2, { rotation: 90, cropLeft: 0.1, cropBottom: 0, cropRight: 0.9, cropTop: 1 }), page(3), page(4)];
    const { scan, context, commits } = setup(items, App);
    const result = await scan.runFooterCenter(context, { scope: 'all', parity: 'even', align: 'center' });
    expect(requests.map((r) => [r.pageNo, r.even])).toEqual([
      [2, true],
      [4, true],
      [1, false],
      [3, false],
    ]);
    // The entry's rotation and crop travel with its request.
    expect(requests[0]).toMatchObject({ rotation: 90, cropLeft: 0.1, cropRight: 0.9 });
    expect(App.ShiftPage.mock.calls.map(([item, shift]) => [item.pageNo, shift])).toEqual([
      [2, { offsetXMM: 2, offsetYMM: -1 }],
      [4, { offsetXMM: 2, offsetYMM: -1 }],
    ]);
    expect(result).toMatchObject({ ok: true, count: 2 });
    expect(result.report.map((r) => r.pageNumber)).toEqual([2, 4]);
    expect(commits[0].targets.map((t) => t.id)).toEqual(['p2', 'p4']);
    expect(commits[0]).toMatchObject({ titleSuffix: '_[가운데맞춤]', undoLabel: '스캔문서 가운데 맞춤' });
  });

  it('leaves pages that move less than 0.12 mm and the document unchanged', async () => {
    const App = {
      MeasureFooterNumberShifts: async (list) => list.map(() => ({ found: true, offsetXMM: 0.1, offsetYMM: -0.1 })),
      ShiftPage: vi.fn(),
    };
    const { scan, context, commits, toasts } = setup([page(1), page(2)], App);
    const result = await scan.runFooterCenter(context, { scope: 'all', align: 'spread' });
    expect(result).toMatchObject({ ok: true, unchanged: true, count: 0 });
    expect(App.ShiftPage).not.toHaveBeenCalled();
    expect(commits).toEqual([]);
    expect(toasts).toEqual([['하단 쪽번호를 찾지 못했거나 여백과 높이가 이미 같습니다.', 'info']]);
  });

  it('fails the run when a moved page comes back without a file', async () => {
    const App = {
      MeasureFooterNumberShifts: async (list) => list.map(() => ({ found: true, offsetXMM: 3 })),
      ShiftPage: async () => ({}),
    };
    const { scan, context, commits } = setup([page(1)], App);
    const result = await scan.runFooterCenter(context, { scope: 'all' });
    expect(result).toEqual({ ok: false, error: '이동된 페이지를 만들지 못했습니다.' });
    expect(commits).toEqual([]);
  });
});

describe('scan straightening', () => {
  it.each([
    [0, false],
    [200, false],
    ['', false],
    [1.5, true],
    [-0.5, true],
  ])('a typed angle of %j is accepted: %s', (angle, ok) => {
    const read = () => manualAngleOf({ mode: 'manual', angleDegrees: angle });
    if (ok) expect(read()).toBe(angle);
    else expect(read).toThrow('보정 각도는 0°를 제외한');
  });

  it.each([
    [{ eraseBorders: false, borderMM: 500 }, 210, 0],
    [{ eraseBorders: true, borderMM: 60 }, 210, 60],
    [{ eraseBorders: true, borderMM: 60 }, 100, '짧은 변 절반'],
    [{ eraseBorders: true, borderMM: 0.05 }, 210, '0.1~100 mm'],
  ])('border width %j on a page %i mm wide', (options, width, expected) => {
    const read = () => checkEraseBorderWidth(options, [page(1, { widthMM: width })]);
    if (typeof expected === 'number') expect(read()).toBe(expected);
    else expect(read).toThrow(expected);
  });

  it('turns every target by a typed angle without measuring', async () => {
    const App = { MeasureScanDeskew: vi.fn(), TransformPage: vi.fn(async () => ({ filePath: '/t.pdf', pageNo: 1 })) };
    const { scan, context } = setup([page(1), page(2)], App);
    const result = await scan.runDeskew(context, { scope: 'all', mode: 'manual', angleDegrees: 1.5 });
    expect(App.MeasureScanDeskew).not.toHaveBeenCalled();
    expect(App.TransformPage.mock.calls.map(([, o]) => o)).toEqual([
      { angleDegrees: 1.5, scaleX: 1, scaleY: 1, offsetXMM: 0, offsetYMM: 0, canvasMode: 'keep' },
      { angleDegrees: 1.5, scaleX: 1, scaleY: 1, offsetXMM: 0, offsetYMM: 0, canvasMode: 'keep' },
    ]);
    expect(result).toMatchObject({ ok: true, count: 2, rotatedCount: 2, erasedCount: 0 });
  });

  it('erases every target when no tilt is found, and refuses a too wide border before measuring', async () => {
    const App = {
      MeasureScanDeskew: vi.fn(async (list) => list.map(() => ({ found: false, confidence: 1.01 }))),
      TransformPage: vi.fn(),
      ErasePageBorders: vi.fn(async () => ({ filePath: '/e.pdf', pageNo: 1 })),
    };
    const { scan, context } = setup([page(1), page(2, { rotation: 270 })], App);
    const result = await scan.runDeskew(context, { scope: 'all', eraseBorders: true, borderMM: 3 });
    expect(App.MeasureScanDeskew.mock.calls[0][0].map((r) => [r.rotation, r.axis])).toEqual([
      [0, 'horizontal'],
      [270, 'horizontal'],
    ]);
    expect(App.TransformPage).not.toHaveBeenCalled();
    expect(App.ErasePageBorders.mock.calls.map(([, width]) => width)).toEqual([3, 3]);
    expect(result).toMatchObject({ ok: true, count: 2, rotatedCount: 0, erasedCount: 2, message: '기울기 0페이지 보정 · 테두리 2페이지 사방 3 mm 지움' });

    const narrow = setup([page(1, { widthMM: 100 })], App);
    App.MeasureScanDeskew.mockClear();
    const refused = await narrow.scan.runDeskew(narrow.context, { scope: 'all', eraseBorders: true, borderMM: 60 });
    expect(refused).toEqual({ ok: false, error: '테두리 지우기 폭은 대상 페이지의 짧은 변 절반보다 작아야 합니다.' });
    expect(App.MeasureScanDeskew).not.toHaveBeenCalled();
  });
});

describe('measurement progress', () => {
  it.each([
    [
      { current: 2, total: 4, percent: 50, message: ' 쪽번호 계산 중… (2/4) ' },
      { percent: 50, message: '쪽번호 계산 중… (2/4)', subtitle: '2 / 4 페이지' },
    ],
    [
      { current: 1, total: 4 },
      { percent: 25, message: '쪽번호 계산 중… (1/4)', subtitle: '1 / 4 페이지' },
    ],
    [{ current: -3 }, { percent: 0, message: '쪽번호 계산 중…', subtitle: '' }],
  ])('%j is shown as %j', (payload, shown) => {
    expect(measureProgressShown(payload, '쪽번호 계산 중…')).toEqual(shown);
  });
});
