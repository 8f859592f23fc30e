// The object tool's marks over the current page: a box per selected object, the group box with
// its eight resize and four rotate handles, and the marquee. Shapes come in page fractions, as
// plain boxes or as orients (turned by a CSS rotation about their centre); the overlay lies over
// the page's canvas inside its wrapper.

import { RESIZE_HANDLES, ROTATE_HANDLES } from '../preview-tools/handles.js';

export const ROTATE_HANDLE_TITLE = '드래그하여 회전 · Shift: 15도 간격';

function element(doc, className, id) {
  const el = doc.createElement('div');
  if (id) el.id = id;
  if (className) el.className = className;
  return el;
}

function ensureOverlay(doc, host) {
  let overlay = doc.getElementById('objectSelectOverlay');
  if (overlay) return overlay;
  overlay = element(doc, 'object-select-overlay', 'objectSelectOverlay');
  overlay.hidden = true;
  const group = element(doc, 'object-select-group', 'objectSelectGroup');
  for (const h of RESIZE_HANDLES) {
    const handle = element(doc, 'object-select-handle');
    handle.dataset.resize = h;
    group.append(handle);
  }
  for (const h of ROTATE_HANDLES) {
    const handle = element(doc, 'object-rotate-handle');
    handle.dataset.rotate = h;
    handle.title = ROTATE_HANDLE_TITLE;
    group.append(handle);
  }
  overlay.append(element(doc, '', 'objectSelectItems'), group, element(doc, 'object-select-marquee', 'objectSelectMarquee'));
  host.append(overlay);
  return overlay;
}

const pct = (v) => `${v * 100}%`;

// `shape`: {box} or {orient}.
function place(el, shape) {
  const b = shape.orient
    ? {
        left: shape.orient.cx - shape.orient.hw,
        top: shape.orient.cy - shape.orient.hh,
        right: shape.orient.cx + shape.orient.hw,
        bottom: shape.orient.cy + shape.orient.hh,
      }
    : shape.box;
  el.style.left = pct(b.left);
  el.style.top = pct(b.top);
  el.style.width = pct(b.right - b.left);
  el.style.height = pct(b.bottom - b.top);
  const degrees = shape.orient?.degrees ?? 0;
  el.style.transform = Math.abs(degrees) < 0.05 ? '' : `rotate(${degrees}deg)`;
}

// `view`: null to hide, else {wrapper, canvas, marquee (box or null), items [{identity, shape}],
// group (shape or null)}.
export function drawObjectOverlay(doc, view, fallbackHost) {
  const overlay = ensureOverlay(doc, view?.wrapper ?? fallbackHost ?? doc.body);
  if (!view) {
    overlay.hidden = true;
    return;
  }
  const { wrapper, canvas } = view;
  if (overlay.parentElement !== wrapper) wrapper.append(overlay);
  const r = canvas.getBoundingClientRect();
  const host = wrapper.getBoundingClientRect();
  overlay.style.left = `${r.left - host.left - (wrapper.clientLeft || 0)}px`;
  overlay.style.top = `${r.top - host.top - (wrapper.clientTop || 0)}px`;
  overlay.style.width = `${r.width}px`;
  overlay.style.height = `${r.height}px`;
  overlay.hidden = false;

  const marquee = doc.getElementById('objectSelectMarquee');
  marquee.hidden = !view.marquee;
  if (view.marquee) place(marquee, { box: view.marquee });

  doc.getElementById('objectSelectItems').replaceChildren(
    ...view.items.map(({ identity, shape }) => {
      const el = element(doc, 'object-select-item');
      el.dataset.identity = identity;
      place(el, shape);
      return el;
    }),
  );
  const group = doc.getElementById('objectSelectGroup');
  group.hidden = !view.group;
  if (view.group) place(group, view.group);
}
