// Tab order inside docked settings panels and cards follows what the eye sees (rows from top to
// bottom, left to right in a row), not the markup's order, which the panels' layouts rearrange.
// A text field reached by Tab has its text selected, so a typed value replaces it; number
// fields cannot hold a selection, so they become text fields while they have the focus.

const CONTAINER_SELECTOR = '.numbering-inspector, .confirm-card';
const CONTROL_SELECTOR = 'input, select, textarea, button';
const ROW_GAP_PX = 14;
const COLUMN_GAP_PX = 4;
const SELECTABLE_INPUT_TYPES = new Set(['text', 'number', 'search', 'tel']);
const MAX_SELECTABLE_TEXTAREA_ROWS = 3;
// The display library's own layers (text, annotations) must keep their behaviour.
const VIEWER_LAYER_SELECTOR = '.textLayer, .annotationLayer, .pdfViewer';

// Controls in visual order. `items` are {control, rect, order} (order = document order).
export function visualOrder(items) {
  return [...items].sort((a, b) => {
    if (Math.abs(a.rect.top - b.rect.top) > ROW_GAP_PX) return a.rect.top - b.rect.top;
    if (Math.abs(a.rect.left - b.rect.left) > COLUMN_GAP_PX) return a.rect.left - b.rect.left;
    return a.order - b.order;
  });
}

function isVisible(control, view) {
  if (control.disabled || control.tabIndex < 0) return false;
  if (control.tagName === 'INPUT' && control.type === 'hidden') return false;
  for (let node = control; node; node = node.parentElement) {
    if (node.hidden) return false;
  }
  const style = view.getComputedStyle(control);
  if (style.display === 'none' || style.visibility === 'hidden') return false;
  return control.getClientRects().length > 0;
}

// The focusable controls of a container; a radio group counts once, by its checked button (else
// its first visible one).
function tabStops(container, view) {
  const visible = [...container.querySelectorAll(CONTROL_SELECTOR)].filter((c) => isVisible(c, view));
  const groups = new Map();
  const stops = [];
  for (const control of visible) {
    if (control.type === 'radio' && control.name) {
      const key = control.name;
      if (!groups.has(key)) {
        groups.set(key, control);
        stops.push(control);
      } else if (control.checked && !groups.get(key).checked) {
        stops[stops.indexOf(groups.get(key))] = control;
        groups.set(key, control);
      }
      continue;
    }
    stops.push(control);
  }
  return visualOrder(stops.map((control, order) => ({ control, rect: control.getBoundingClientRect(), order }))).map((item) => item.control);
}

function isSelectableField(element) {
  if (!element || element.disabled || element.readOnly) return false;
  if (element.closest(VIEWER_LAYER_SELECTOR)) return false;
  if (element.tagName === 'TEXTAREA') return (Number(element.rows) || 2) <= MAX_SELECTABLE_TEXTAREA_ROWS;
  return element.tagName === 'INPUT' && SELECTABLE_INPUT_TYPES.has(element.type);
}

function selectAllOf(field, nextFrame) {
  nextFrame(() => {
    if (field.ownerDocument.activeElement !== field) return;
    if (field.type === 'number') {
      const before = field.value;
      field.type = 'text';
      field.addEventListener(
        'blur',
        () => {
          const typed = field.value.trim();
          field.type = 'number';
          field.value = typed !== '' && Number.isFinite(Number(typed)) ? typed : before;
        },
        { once: true },
      );
    }
    field.select?.();
  });
}

export function createTabFocusOrder(doc = globalThis.document) {
  const view = doc.defaultView;
  const nextFrame = (fn) => (view.requestAnimationFrame ? view.requestAnimationFrame(fn) : setTimeout(fn, 0));
  let installed = false;
  let viaTab = false;

  function onKeydown(event) {
    if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
    viaTab = true;
    const container = event.target?.closest?.(CONTAINER_SELECTOR);
    if (!container) return;
    const stops = tabStops(container, view);
    // A radio button stands for its group, whichever button of it has the focus.
    const { target } = event;
    const here = target.type === 'radio' ? stops.find((s) => s.type === 'radio' && s.name === target.name) : target;
    const at = stops.indexOf(here);
    if (at < 0) return;
    const next = at + (event.shiftKey ? -1 : 1);
    // At either end the browser moves the focus out of the container.
    if (next < 0 || next >= stops.length) return;
    event.preventDefault();
    stops[next].focus();
  }

  function installTabFocusOrder() {
    if (installed) return;
    installed = true;
    doc.addEventListener('keydown', onKeydown, true);
    doc.addEventListener('keyup', (event) => {
      if (event.key === 'Tab') nextFrame(() => (viaTab = false));
    });
    doc.addEventListener('pointerdown', () => (viaTab = false), true);
    doc.addEventListener('focusin', (event) => {
      if (viaTab && isSelectableField(event.target)) selectAllOf(event.target, nextFrame);
    });
  }

  return { installTabFocusOrder };
}
