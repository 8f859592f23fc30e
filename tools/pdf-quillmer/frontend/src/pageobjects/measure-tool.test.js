import { describe, expect, it, vi } from 'vitest';

import { createMeasureTool } from './measure-tool.js';
import { createStraightenButton } from '../pageops/straighten-measure.js';
import { fakeApp, makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { testHooks } from '../shell/page-hooks-fixture.js';

// A 100 × 100 mm page shown on a 200 × 200 px canvas at the origin: one pixel is 0.5 mm and
// 0.005 of the page.
const BOX = { left: 0, top: 0, width: 200, height: 200, right: 200, bottom: 200, x: 0, y: 0 };

function setup({ snapPoints = [], otherTool = null } = {}) {
  const hooks = testHooks({ refreshPreviewToolHint: vi.fn(), snapToGuides: (point) => point });
  if (otherTool) hooks.provide('previewTools', otherTool);
  let answer;
  const App = fakeApp({
    ListPagePathSnapPoints: vi.fn(
      () =>
        new Promise((resolve) => {
          answer = () => resolve(snapPoints);
        }),
    ),
    TransformPage: vi.fn(async () => ({ filePath: '/tmp/turned.pdf', pageNo: 1, widthMM: 100, heightMM: 100 })),
  });
  const env = makePageCore({ App, hooks });
  const content = document.querySelector('#largePreviewFrame .preview-stage-content');
  const wrapper = document.createElement('div');
  wrapper.className = 'preview-page-wrapper';
  wrapper.dataset.itemId = 'p1';
  const canvas = document.createElement('canvas');
  canvas.id = 'largePreview';
  canvas.getBoundingClientRect = () => BOX;
  wrapper.append(canvas, document.getElementById('measureOverlay'), document.getElementById('measureLabel'));
  content.replaceChildren(wrapper);
  const tool = createMeasureTool({ pageCore: env.api, ui: env.ui, hooks, App });
  hooks.provideAll(tool.hooks);
  const straighten = createStraightenButton({ App, pageCore: env.api, hooks, ui: env.ui, progress: { show: vi.fn(), hide: vi.fn() } });
  hooks.provideAll(straighten.hooks);
  const session = openTabWith(env.api, [pageEntry('p1', { widthMM: 100, heightMM: 100 })]);
  return { ...env, App, tool, straighten, session, canvas, answer: () => answer?.() };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const pointer = (x, y, extra = {}) => ({ button: 0, pointerId: 1, clientX: x, clientY: y, target: document.getElementById('largePreview'), ...extra });
const el = (id) => document.getElementById(id);
const result = () => (el('previewMeasureResult').hidden ? '' : el('previewMeasureResult').textContent);
const lastStatus = (ui) => ui.setStatus.mock.calls.at(-1)?.[0];

// Press, move and release, letting the snap points arrive after the press.
async function drag(m, from, to, extra = {}) {
  m.tool.tool.pointerDown(pointer(...from));
  m.answer();
  await flush();
  m.tool.tool.pointerMove(pointer(...to, extra));
  m.tool.tool.pointerUp(pointer(...to, extra));
}

describe('the measure tool', () => {
  it('switches on with the other tools off and the idle texts, and off with everything cleared', () => {
    const other = { name: 'crop', isOn: vi.fn(() => true), turnOff: vi.fn() };
    const m = setup({ otherTool: other });
    m.tool.setMeasureMode(true);
    expect(other.turnOff).toHaveBeenCalledOnce();
    expect(el('btnMeasure').getAttribute('aria-pressed')).toBe('true');
    expect(el('largePreviewFrame').classList.contains('measure-mode')).toBe(true);
    expect(result()).toBe('드래그해서 두 점을 재세요');
    expect(lastStatus(m.ui)).toBe('거리 측정: 드래그해서 두 점을 재세요. 확정하면 그 각도를 맞출 수 있습니다.');
    expect(m.App.ListPagePathSnapPoints).toHaveBeenCalledOnce();
    m.tool.setMeasureMode(false);
    expect(el('btnMeasure').getAttribute('aria-pressed')).toBe('false');
    expect(result()).toBe('');
  });

  it.each([
    ['3 px', 3, false],
    ['3.5 px', 3.5, true],
    ['4 px', 4, true],
  ])('a drag of %s is a measurement: %s', async (_, px, measured) => {
    const m = setup();
    m.tool.setMeasureMode(true);
    await drag(m, [100, 100], [100 + px, 100]);
    if (measured) {
      expect(result()).toBe(`거리 ${(px * 0.5).toFixed(3)} mm · 각도 +0.00°`);
      expect(el('measureOverlay').querySelector('line.measure-line.final')).not.toBeNull();
    } else {
      expect(result()).toBe('드래그해서 두 점을 재세요');
      expect(lastStatus(m.ui)).toBe('거리 측정: 드래그해서 두 점을 재세요. 선 끝(3px)에 붙습니다 · Shift=직교');
      expect(el('measureOverlay').querySelector('line')).toBeNull();
    }
  });

  it('holds a release made before the snap points arrived and snaps both ends once they do', async () => {
    // Path points at (20, 20) and (80, 20) mm, that is (40, 40) and (160, 40) px.
    const m = setup({
      snapPoints: [
        { x: 0.2, y: 0.2 },
        { x: 0.8, y: 0.2 },
        { x: Number.NaN, y: 0.5 },
      ],
    });
    m.tool.setMeasureMode(true);
    m.tool.tool.pointerDown(pointer(42, 41));
    m.tool.tool.pointerMove(pointer(158, 42));
    m.tool.tool.pointerUp(pointer(158, 42));
    expect(el('measureOverlay').querySelector('line.final')).toBeNull();
    m.answer();
    await flush();
    expect(result()).toBe('거리 60.00 mm · 각도 +0.00° · 선 끝');
    const points = [...el('measureOverlay').querySelectorAll('circle.measure-point.is-line-end')];
    expect(points.map((c) => c.getAttribute('r'))).toEqual(['5', '5']);
    expect(el('measureLabel').textContent).toBe('60.00 mm · +0.00°');
  });

  it('with Shift keeps a slanted drag on the horizontal and says so', async () => {
    const m = setup();
    m.tool.setMeasureMode(true);
    // 30 px right, 10 px down.
    await drag(m, [100, 100], [130, 110], { shiftKey: true });
    expect(result()).toBe('거리 15.00 mm · 각도 +0.00° · 직교');
    expect(el('measureLabel').textContent).toBe('15.00 mm · +0.00° ⌞');
  });

  it('Escape first drops a measurement, then ends the tool', async () => {
    const m = setup();
    m.tool.setMeasureMode(true);
    await drag(m, [100, 100], [150, 100]);
    const escape = m.tool.hooks.measureTool.escape;
    escape();
    expect(result()).toBe('드래그해서 두 점을 재세요');
    expect(m.tool.isOn()).toBe(true);
    escape();
    expect(m.tool.isOn()).toBe(false);
    expect(lastStatus(m.ui)).toBe('거리 측정을 종료했습니다.');
  });

  it('on the second canvas of a spread uses that page for millimetres and snap points', async () => {
    const m = setup();
    m.session.items.push(pageEntry('p2', { widthMM: 200, heightMM: 100 }));
    const wrapper = document.createElement('div');
    wrapper.className = 'preview-page-wrapper';
    wrapper.dataset.itemId = 'p2';
    const second = document.createElement('canvas');
    second.id = 'largePreviewSecondary';
    second.getBoundingClientRect = () => ({ ...BOX, left: 300, right: 500 });
    wrapper.append(second);
    document.querySelector('#largePreviewFrame .preview-stage-content').append(wrapper);
    m.tool.setMeasureMode(true);
    m.answer();
    await flush();
    const at = (x, y) => pointer(x, y, { target: second });
    m.tool.tool.pointerDown(at(300, 100));
    m.answer();
    await flush();
    m.tool.tool.pointerMove(at(400, 100));
    m.tool.tool.pointerUp(at(400, 100));
    // Half the width of a 200 mm page.
    expect(result()).toBe('거리 100.0 mm · 각도 +0.00°');
    expect(m.App.ListPagePathSnapPoints.mock.calls.at(-1)[0].filePath).toBe('/docs/p2.pdf');
    expect(document.getElementById('measureOverlaySecondary').parentElement).toBe(wrapper);
  });

  it('loads the snap points again after an object edit dropped them', async () => {
    const m = setup();
    m.tool.setMeasureMode(true);
    m.answer();
    await flush();
    await drag(m, [100, 100], [150, 100]);
    expect(m.App.ListPagePathSnapPoints).toHaveBeenCalledOnce();
    m.tool.hooks.objectEditCachesDropped();
    await drag(m, [100, 100], [150, 100]);
    expect(m.App.ListPagePathSnapPoints).toHaveBeenCalledTimes(2);
  });
});

describe('the straightening button', () => {
  it.each([
    // From (100, 100) px: a line rising 3.456° to the right, one at 88° and one at 0.03°.
    ['a slight slope', [100 + 100 * Math.cos(0.060318), 100 - 100 * Math.sin(0.060318)], '0°로 맞추기 +3.46°', 3.46],
    ['a near vertical', [100 + 80 * Math.cos(1.53589), 100 - 80 * Math.sin(1.53589)], '수직으로 맞추기 -2.00°', -2],
    ['a level line', [180, 100.04], null, null],
  ])('%s: %s', async (_, end, text, turn) => {
    const m = setup();
    m.tool.setMeasureMode(true);
    await drag(m, [100, 100], end);
    const button = el('btnStraightenMeasure');
    expect(button.hidden).toBe(text == null);
    if (text == null) return;
    expect(button.textContent).toBe(text);
    expect(lastStatus(m.ui)).toMatch(/ · 0°로 맞출 수 있습니다$/);
    await m.straighten.straightenMeasuredPage();
    expect(m.App.TransformPage.mock.calls[0][1]).toEqual({ angleDegrees: turn, scaleX: 1, scaleY: 1, offsetXMM: 0, offsetYMM: 0, canvasMode: 'keep' });
    expect(m.session.items[0].filePath).toBe('/tmp/turned.pdf');
    expect(result()).toBe('드래그해서 두 점을 재세요');
    expect(button.hidden).toBe(true);
  });
});
