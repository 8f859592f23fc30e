import { beforeEach, describe, expect, test, vi } from 'vitest';

import { loadWorkspaceMarkup } from '../shell/boot-page-fixture.js';
import { testHooks } from '../shell/page-hooks-fixture.js';
import { createObjectProperties } from './object-properties.js';
import { commonRotation, unionBounds } from './object-select-rules.js';

const $ = (id) => document.getElementById(id);

// The panel over a fake tool on a 100 × 100 mm page whose selection is `objects`; the tool's
// requests are recorded and a rotation turns the selection as the back end would.
function makePanel(objects) {
  let selected = objects;
  const calls = [];
  const tool = {
    view: {
      isOn: () => true,
      isBusy: () => false,
      selected: () => selected,
      unionBox: () => unionBounds(selected.map((o) => o.bounds)),
      commonRotation: () => commonRotation(selected),
      rotatePreviewDegrees: () => 0,
      entry: () => ({ id: 'p', widthMM: 100, heightMM: 100 }),
      selectionKey: () => 'p|same',
    },
    waitForObjectEdits: vi.fn(async () => {}),
    resizeSelectedObjects: vi.fn(async (old, next) => {
      calls.push(['resize', old, next]);
      return { ok: true };
    }),
    rotateSelectedObjects: vi.fn(async (degrees) => {
      calls.push(['rotate', degrees]);
      selected = selected.map((o) => ({ ...o, rotationDegrees: o.rotationDegrees + degrees }));
      return { ok: true };
    }),
    setObjectSelectMode: vi.fn(),
  };
  const ui = { showToast: vi.fn() };
  const panel = createObjectProperties({ tool, hooks: testHooks(), ui });
  panel.wireObjectProperties();
  panel.open();
  return { panel, calls, ui };
}

const square = (rotationDegrees, left = 0.1) => ({
  index: 0,
  type: 'path',
  path: [0],
  rotationDegrees,
  bounds: { left, top: 0.1, right: left + 0.5, bottom: 0.3 },
});

beforeEach(() => loadWorkspaceMarkup());

describe('applying typed values', () => {
  test.each([
    ['one object at 10° typed 40 turns by 30', [square(10)], '40', [['rotate', 30]], '회전 (도)'],
    ['two objects of mixed rotations turn by the typed angle more', [square(0), square(20, 0.2)], '40', [['rotate', 40]], '추가 회전 (도)'],
    ['an unchanged angle sends nothing', [square(10)], '10', [], '회전 (도)'],
  ])('%s', async (_, objects, typed, want, label) => {
    const { panel, calls } = makePanel(objects);
    expect($('objectRotateAngleLabel').textContent).toBe(label);
    $('inpObjectRotateAngle').value = typed;
    await panel.applyObjectProperties();
    expect(calls).toEqual(want);
  });

  test('a typed size resizes first, then the angle turns', async () => {
    const { panel, calls } = makePanel([square(0)]);
    expect($('inpObjectWidth').value).toBe('50');
    $('inpObjectWidth').value = '60';
    $('inpObjectRotateAngle').value = '15';
    await panel.applyObjectProperties();
    expect(calls.map((c) => c[0])).toEqual(['resize', 'rotate']);
    expect(calls[0][2].right).toBeCloseTo(0.7, 9);
  });

  test.each([
    ['inpObjectWidth', '0.05', '위치는 ±5000mm, 너비·높이는 0.1~5000mm로 입력하세요.'],
    ['inpObjectRotateAngle', '', '회전 각도는 -36000~36000도 범위로 입력하세요.'],
    ['inpObjectX', 'x', '위치·너비·높이에 숫자를 입력하세요.'],
  ])('%s = %j is refused with a toast and sends nothing', async (id, value, message) => {
    const { panel, calls, ui } = makePanel([square(0)]);
    $(id).value = value;
    await panel.applyObjectProperties();
    expect(calls).toEqual([]);
    expect(ui.showToast).toHaveBeenLastCalledWith(message, 'error');
  });

  test('with the aspect kept, a typed width sets the height', () => {
    makePanel([{ ...square(0), bounds: { left: 0, top: 0, right: 0.5, bottom: 0.2 } }]);
    $('inpObjectWidth').value = '100';
    $('inpObjectWidth').dispatchEvent(new Event('input'));
    expect($('inpObjectHeight').value).toBe('40');
  });
});
