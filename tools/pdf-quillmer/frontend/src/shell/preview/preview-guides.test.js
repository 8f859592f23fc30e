import { afterEach, beforeEach, expect, test, vi } from 'vitest';

import { createPreviewGuides } from './preview-guides.js';
import { testHooks } from '../page-hooks-fixture.js';

// A 210 × 297 mm page shown at 2 px/mm with its top-left at (100, 100); the top ruler is the band
// y 70 … 94 above it, the left ruler x 70 … 90 (a gap of 5 mm before the page), the corner
// where they meet.
const PAGE = { left: 100, top: 100, width: 420, height: 594, right: 520, bottom: 694 };
const rect = (left, top, width, height) => ({ left, top, width, height, right: left + width, bottom: top + height });

let session;
// The page's hooks: a test adds a preview tool to them.
let pageHooks;
let toast;
let guides;
let unbind;

function element(id, tag, box, parent = document.body) {
  const node = document.createElement(tag);
  node.id = id;
  node.getBoundingClientRect = () => box;
  parent.append(node);
  return node;
}

beforeEach(() => {
  document.body.replaceChildren();
  const host = element('previewRulerHost', 'div', rect(70, 70, 700, 800));
  element('previewRulerCorner', 'div', rect(70, 70, 24, 24), host);
  element('previewRulerH', 'canvas', rect(94, 70, 600, 24), host);
  element('previewRulerV', 'canvas', rect(70, 94, 20, 700), host);
  const wrapper = element('pageWrapper', 'div', PAGE, host);
  element('statusGuidePos', 'span', rect(0, 0, 0, 0));
  session = { previewGuides: [], guideIdSequence: 7 };
  toast = vi.fn();
  pageHooks = testHooks({
    previewPageGeometry: () => ({ wrapper, canvasRect: PAGE, widthMM: 210, heightMM: 297 }),
  });
  guides = createPreviewGuides({ store: { activeSession: () => session }, hooks: pageHooks, showToast: toast });
  unbind = guides.bindGuideListeners();
});

afterEach(() => unbind());

function drag(target, points) {
  const [first, ...rest] = points;
  const at = ([x, y]) => ({ clientX: x, clientY: y, button: 0, pointerId: 1, bubbles: true, cancelable: true });
  target.dispatchEvent(new PointerEvent('pointerdown', at(first)));
  for (const point of rest) window.dispatchEvent(new PointerEvent('pointermove', at(point)));
  window.dispatchEvent(new PointerEvent('pointerup', at(rest.at(-1) ?? first)));
}

const lines = () => [...document.querySelectorAll('#previewGuides .preview-guide')];

test('a guide pulled from the top ruler into the page is made, shown and moved back out', () => {
  drag(document.getElementById('previewRulerH'), [
    [300, 80],
    [300, 150],
    [300, 200],
  ]);
  expect(session.previewGuides).toEqual([{ id: 8, axis: 'h', mm: 50 }]);
  expect(session.guideIdSequence).toBe(8);
  const [line] = lines();
  expect(line.className).toBe('preview-guide is-h');
  expect(line.title).toBe('Y 50.00 mm');
  expect(line.style.top).toMatch(/^16\.83/);
  expect(document.getElementById('statusGuidePos').textContent).toBe('');

  // Moved back onto its own ruler: deleted.
  drag(line, [
    [300, 200],
    [300, 85],
  ]);
  expect(session.previewGuides).toEqual([]);
  expect(lines()).toHaveLength(0);
});

test('releases outside the page: more than 2 mm is not made, within 2 mm is clamped', () => {
  const left = document.getElementById('previewRulerV');
  // Off the ruler but 3 mm (6 px) left of the page edge.
  drag(left, [
    [80, 300],
    [94, 400],
  ]);
  expect(session.previewGuides).toEqual([]);
  drag(left, [
    [80, 300],
    [97, 300],
  ]);
  expect(session.previewGuides).toEqual([{ id: 8, axis: 'v', mm: 0 }]);
});

test('the draft line and status follow the pointer while dragging', () => {
  const ruler = document.getElementById('previewRulerH');
  ruler.dispatchEvent(new PointerEvent('pointerdown', { clientX: 300, clientY: 80, button: 0, pointerId: 1, bubbles: true }));
  window.dispatchEvent(new PointerEvent('pointermove', { clientX: 300, clientY: 100 + 2 * 123.46, pointerId: 1 }));
  expect(document.getElementById('statusGuidePos').textContent).toBe('Y 123.5 mm');
  expect(lines().map((l) => l.className)).toEqual(['preview-guide is-h is-draft']);
  expect(document.querySelector('.preview-guide-drag-line.is-h')).not.toBeNull();
  window.dispatchEvent(new PointerEvent('pointercancel', { pointerId: 1 }));
  expect(session.previewGuides).toEqual([]);
  expect(document.querySelector('.preview-guide-drag-line')).toBeNull();
});

test('a pointer tool that is on keeps the rulers from making guides', () => {
  let on = true;
  pageHooks.provide('previewTools', { name: 'crop', usesPointer: true, isOn: () => on });
  drag(document.getElementById('previewRulerH'), [
    [300, 80],
    [300, 200],
  ]);
  expect(session.previewGuides).toEqual([]);
  on = false;
  drag(document.getElementById('previewRulerH'), [
    [300, 80],
    [300, 200],
  ]);
  expect(session.previewGuides).toHaveLength(1);
});

test('a double click on the corner clears every guide with a toast', () => {
  session.previewGuides.push({ id: 1, axis: 'h', mm: 10 }, { id: 2, axis: 'v', mm: 20 });
  document.getElementById('previewRulerCorner').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  expect(session.previewGuides).toEqual([]);
  expect(toast).toHaveBeenCalledWith('가이드를 모두 지웠습니다.', 'info');
});

test('snapToGuides snaps to the tab guides of the shown page', () => {
  session.previewGuides.push({ id: 1, axis: 'v', mm: 105 });
  // 105 mm = 0.5 of the width; 4 px away snaps, 12 px away does not.
  expect(guides.snapToGuides({ x: 0.5 + 4 / 420, y: 0.3 }, PAGE)).toEqual({ x: 0.5, y: 0.3 });
  expect(guides.snapToGuides({ x: 0.5 + 12 / 420, y: 0.3 }).x).toBeCloseTo(0.5 + 12 / 420, 9);
});
