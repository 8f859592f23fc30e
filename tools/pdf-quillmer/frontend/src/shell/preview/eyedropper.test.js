import { describe, expect, it, vi } from 'vitest';

import { createEyedropper } from './eyedropper.js';
import { fakeApp, makePageCore, openTabWith, pageEntry } from '../pages/page-list-core-fixture.js';
import { testHooks } from '../page-hooks-fixture.js';
import { createCommandControls } from '../wire-controls.js';
import { controlParts } from '../control-parts-fixture.js';

const BOX = { left: 0, top: 0, width: 100, height: 200, right: 100, bottom: 200, x: 0, y: 0 };

// The eyedropper as main.js wires it, over a stand-in preview canvas at BOX whose every pixel
// reads `pixel`, and a back end answering `sample` (a function of the call's arguments).
function setup({ entries = [pageEntry('p1')], sample, pixel = [0, 160, 230, 255], otherTool = null } = {}) {
  const hooks = testHooks();
  if (otherTool) hooks.provide('previewTools', otherTool);
  const App = fakeApp(sample ? { SamplePDFPageColor: vi.fn(sample) } : {});
  const env = makePageCore({ App, hooks });
  const commands = createCommandControls({ pageCore: env.api, ui: env.ui, hooks, ...controlParts() });
  hooks.provide('refreshButtons', commands.refreshButtons);
  const frame = document.getElementById('largePreviewFrame');
  const wrapper = document.createElement('div');
  wrapper.className = 'preview-page-wrapper';
  const canvas = document.createElement('canvas');
  canvas.id = 'largePreview';
  canvas.width = 50;
  canvas.height = 100;
  canvas.getBoundingClientRect = () => BOX;
  wrapper.append(canvas);
  frame.querySelector('.preview-stage-content').append(wrapper);
  const refreshHint = vi.fn();
  const panState = vi.fn();
  hooks.provideAll({ previewCanvas: () => canvas, refreshPreviewToolHint: refreshHint, updatePreviewPanState: panState });
  const part = createEyedropper({ pageCore: env.api, ui: env.ui, hooks, App, readPixel: () => pixel });
  part.registerEscapeClosers(commands.registerEscapeCloser);
  hooks.provideAll(part.hooks);
  commands.provide(part.commands);
  const session = openTabWith(env.api, entries);
  return { ...env, commands, hooks, part, session, wrapper, refreshHint, panState };
}

const at = (x, y) => ({ button: 0, clientX: x, clientY: y, pointerId: 1, preventDefault: vi.fn(), stopPropagation: vi.fn() });
const el = (id) => document.getElementById(id);
const shown = () => ({
  status: el('statusColorSample').hidden ? null : el('statusColorText').textContent,
  heading: el('previewMeasureResult').textContent,
  swatch: el('statusColorSwatch').style.backgroundColor,
});
const lastStatus = (ui) => ui.setStatus.mock.calls.at(-1)?.[0];

const CMYK_ANSWER = {
  found: true,
  source: 'image',
  space: 'DeviceCMYK',
  r: 0,
  g: 255,
  b: 255,
  c: 100,
  m: 0,
  y: 0,
  k: 0,
  gray: 0,
  detail: 'PDF 이미지 원본 픽셀',
};

describe('switching the eyedropper', () => {
  it('turns the other tools off, marks the button and the frame, and undoes it all when switched off', async () => {
    const other = { name: 'crop', isOn: vi.fn(() => true), turnOff: vi.fn() };
    const { commands, ui, refreshHint, panState } = setup({ otherTool: other });
    await commands.run('eyedropperTool');
    expect(other.turnOff).toHaveBeenCalledOnce();
    expect(el('btnEyedropper').getAttribute('aria-pressed')).toBe('true');
    expect(el('btnEyedropper').classList.contains('active')).toBe(true);
    expect(el('largePreviewFrame').classList.contains('eyedropper-mode')).toBe(true);
    expect(el('previewRulerHost').classList.contains('is-eyedropper-mode')).toBe(true);
    expect(lastStatus(ui)).toBe('스포이드: 미리보기 위에서 커서를 움직이거나 클릭하세요. Esc로 종료');
    expect(el('previewMeasureResult').textContent).toBe('페이지 위를 가리키거나 클릭하세요');
    expect(refreshHint).toHaveBeenCalled();

    await commands.run('eyedropperTool');
    expect(el('btnEyedropper').getAttribute('aria-pressed')).toBe('false');
    expect(el('largePreviewFrame').classList.contains('eyedropper-mode')).toBe(false);
    expect(el('previewRulerHost').classList.contains('is-eyedropper-mode')).toBe(false);
    expect(el('previewMeasureResult').hidden).toBe(true);
    expect(el('previewMeasureResult').classList.contains('is-eyedropper-sample')).toBe(false);
    expect(el('statusColorSample').hidden).toBe(true);
    expect(panState).toHaveBeenCalledOnce();
  });

  it('ends with Escape and its status', async () => {
    const { part, ui, commands } = setup();
    part.setEyedropperMode(true);
    commands.handleGlobalKeydown(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(part.isOn()).toBe(false);
    expect(lastStatus(ui)).toBe('스포이드를 종료했습니다.');
  });
});

describe('sampling', () => {
  it('hover shows the screen colour; a click pins the stored one, which the page shows again when the pointer leaves', async () => {
    const { part, ui, App, session } = setup({ sample: async () => CMYK_ANSWER });
    part.setEyedropperMode(true);
    const hover = at(50, 100);
    part.tool.pointerHover(hover);
    expect(hover.preventDefault).toHaveBeenCalled();
    expect(shown()).toEqual({ status: 'RGB 0, 160, 230 · (#00a0e6)', heading: 'RGB 0, 160, 230\n(#00a0e6)', swatch: 'rgb(0, 160, 230)' });
    expect(App.SamplePDFPageColor).not.toHaveBeenCalled();

    expect(part.tool.pointerDown(at(25, 150))).toBe(true);
    const [item, x, y] = App.SamplePDFPageColor.mock.calls[0];
    expect(item).toMatchObject({ filePath: session.items[0].filePath, pageNo: 1, cropLeft: 0, cropTop: 1 });
    expect([x, y]).toEqual([0.25, 0.75]);
    const pinnedText = '원본 CMYK 100.0 / 0.0 / 0.0 / 0.0% · 화면 RGB 0,160,230';
    await vi.waitFor(() => expect(shown().status).toBe(pinnedText));
    expect(lastStatus(ui)).toBe(`스포이드 · ${pinnedText}`);
    expect(el('statusColorText').title).toBe('PDF 이미지 원본 픽셀');

    // A later hover shows its own colour; leaving brings the clicked sample back.
    part.tool.pointerHover(at(10, 10));
    expect(shown().status).toBe('RGB 0, 160, 230 · (#00a0e6)');
    part.tool.pointerLeave(at(-5, -5));
    expect(shown().status).toBe(pinnedText);
    // Outside every canvas counts as leaving.
    part.tool.pointerHover(at(500, 500));
    expect(shown().status).toBe(pinnedText);

    // Switching off and on drops the pin.
    part.setEyedropperMode(false);
    part.setEyedropperMode(true);
    part.tool.pointerLeave(at(-5, -5));
    expect(shown().status).toBeNull();
    expect(part.pinnedColorSample()).toBeNull();
  });

  it('drops an answer that arrives after the tool was switched off, and pins the screen colour when the call fails', async () => {
    let answer;
    const { part } = setup({ sample: () => new Promise((resolve) => (answer = resolve)) });
    part.setEyedropperMode(true);
    part.tool.pointerDown(at(50, 50));
    part.setEyedropperMode(false);
    part.setEyedropperMode(true);
    answer(CMYK_ANSWER);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(part.pinnedColorSample()).toBeNull();

    const failing = setup({ sample: async () => Promise.reject(new Error('페이지 읽기 실패: x')) });
    failing.part.setEyedropperMode(true);
    failing.part.tool.pointerDown(at(50, 50));
    await vi.waitFor(() => expect(failing.part.pinnedColorSample()).toMatchObject({ r: 0, g: 160, b: 230 }));
    expect(failing.part.pinnedColorSample().native).toBeFalsy();
    expect(lastStatus(failing.ui)).toBe('스포이드 · RGB 0, 160, 230 · (#00a0e6)');
  });

  it('reads a page marked for gray conversion as gray, and never asks the back end for a blank page', () => {
    const gray = setup({ entries: [pageEntry('g', { grayscale: true })], sample: async () => CMYK_ANSWER, pixel: [255, 128, 0, 255] });
    gray.wrapper.classList.add('is-grayscale');
    gray.part.setEyedropperMode(true);
    gray.part.tool.pointerHover(at(50, 50));
    expect(shown()).toMatchObject({ status: 'Gray 151 · 화면 RGB 151,151,151', swatch: 'rgb(151, 151, 151)' });
    expect(el('statusColorSample').dataset.mode).toBe('Gray');

    const blank = setup({ entries: [pageEntry('b', { isBlank: true, filePath: '' })], sample: async () => CMYK_ANSWER, pixel: [255, 255, 255, 255] });
    blank.part.setEyedropperMode(true);
    blank.part.tool.pointerDown(at(50, 50));
    expect(blank.App.SamplePDFPageColor).not.toHaveBeenCalled();
    expect(blank.part.pinnedColorSample()).toMatchObject({ r: 255, pinned: true });
  });
});
