// The shift dialog's and the drag-to-shift tool's rules, without the DOM: which pages a shift
// targets, how distances read, how a drag with Shift snaps, which lines the preview draws.
// Offsets are millimetres, + right and up; positions count from 1 over the whole page list.

export const NO_MOVE_MM = 0.05;
export const ARROW_STEP_MM = Object.freeze({ plain: 1, ctrl: 5, alt: 0.1 });
export const ARROW_APPLY_DELAY_MS = 200;

export const roundTenth = (value) => {
  const n = Number(value);
  if (!Number.isFinite(n)) return 0;
  // Halves go away from zero, so a move and its mirror image round alike.
  const r = (Math.sign(n) * Math.round(Math.abs(n) * 10)) / 10;
  return Object.is(r, -0) ? 0 : r;
};

// A field that is not a number reads as 0.
export const readOffset = (value) => (value === '' || value === null ? 0 : roundTenth(Number(value)));

export const isNoMove = (dx, dy) => Math.abs(dx) < NO_MOVE_MM && Math.abs(dy) < NO_MOVE_MM;

export const displayMM = (value) => (Math.abs(value) < NO_MOVE_MM ? '0' : roundTenth(value).toFixed(1));

// Shift held while dragging: the vector keeps its length and its direction goes to the nearest
// multiple of 45 degrees.
export function snapShiftVector(dx, dy) {
  const length = Math.hypot(dx, dy);
  if (length === 0) return { dx: 0, dy: 0 };
  const step = Math.PI / 4;
  const angle = Math.round(Math.atan2(dy, dx) / step) * step;
  const clean = (v) => (Math.abs(v) < 1e-9 ? 0 : v);
  return { dx: clean(length * Math.cos(angle)), dy: clean(length * Math.sin(angle)) };
}

// The step of one arrow key: Ctrl 5 mm, Alt 0.1 mm, otherwise (Shift too) 1 mm. Null for keys
// that are no arrows.
export function arrowShift(event) {
  const step = event.ctrlKey ? ARROW_STEP_MM.ctrl : event.altKey ? ARROW_STEP_MM.alt : ARROW_STEP_MM.plain;
  switch (event.key) {
    case 'ArrowLeft':
      return { dx: -step, dy: 0 };
    case 'ArrowRight':
      return { dx: step, dy: 0 };
    case 'ArrowUp':
      return { dx: 0, dy: step };
    case 'ArrowDown':
      return { dx: 0, dy: -step };
    default:
      return null;
  }
}

// The entries a shift works on: the one entry named by `itemId`, else all or the selected
// entries, then those at odd or even positions.
export function shiftTargets(entries, selectedIds, settings) {
  if (settings.itemId) return entries.filter((entry) => entry.id === settings.itemId);
  const parity = settings.parity === 'odd' || settings.parity === 'even' ? settings.parity : 'all';
  return entries.filter((entry, index) => {
    if (settings.scope !== 'all' && !selectedIds.has(entry.id)) return false;
    const position = index + 1;
    if (parity === 'odd') return position % 2 === 1;
    if (parity === 'even') return position % 2 === 0;
    return true;
  });
}

const SCOPE_LABEL = { all: '모든 페이지', selected: '선택 페이지' };
const PARITY_LABEL = { odd: '홀수', even: '짝수', all: '홀수/짝수 모두' };

const scopeLabel = (scope) => (scope === 'all' ? SCOPE_LABEL.all : SCOPE_LABEL.selected);
const parityLabel = (parity) => PARITY_LABEL[parity] ?? PARITY_LABEL.all;

function axisLabel(axis, value, positive, negative) {
  const v = roundTenth(value);
  if (v === 0) return `${axis} 0`;
  return `${axis} ${v > 0 ? '+' : ''}${v}mm(${v > 0 ? positive : negative})`;
}

// Why nothing can be shifted, for the hint and the toast.
export function noTargetsText(settings, selectedCount) {
  if (settings.scope !== 'all' && selectedCount === 0) return '이동할 페이지를 선택하세요.';
  return `${scopeLabel(settings.scope)} 범위에 ${parityLabel(settings.parity)} 페이지가 없습니다.`;
}

// The dialog's hint: {text, error}.
export function shiftHint(settings, targetCount, selectedCount) {
  if (targetCount === 0) return { text: noTargetsText(settings, selectedCount), error: true };
  const x = axisLabel('가로', settings.offsetXMM, '오른쪽', '왼쪽');
  const y = axisLabel('세로', settings.offsetYMM, '위', '아래');
  return {
    text: `${scopeLabel(settings.scope)} · ${parityLabel(settings.parity)} → ${targetCount}페이지 · ${x} · ${y}. 미리보기로 확인한 뒤 이동하기를 누르세요.`,
    error: false,
  };
}

// Guide lines over the preview, in canvas pixels: [{x1, y1, x2, y2}].
export function shiftPreviewGuideLines(canvasWidth, canvasHeight, pageSize, { center = false, inset = null, guides = {} } = {}) {
  const w = Number(pageSize?.widthMM);
  const h = Number(pageSize?.heightMM);
  if (!(canvasWidth > 0) || !(canvasHeight > 0) || !(w > 0) || !(h > 0)) return [];
  const lines = [];
  for (const mm of guides.horizontal ?? []) {
    const y = (mm * canvasHeight) / h;
    lines.push({ x1: 0, y1: y, x2: canvasWidth, y2: y });
  }
  for (const mm of guides.vertical ?? []) {
    const x = (mm * canvasWidth) / w;
    lines.push({ x1: x, y1: 0, x2: x, y2: canvasHeight });
  }
  if (center) {
    lines.push({ x1: canvasWidth / 2, y1: 0, x2: canvasWidth / 2, y2: canvasHeight });
    lines.push({ x1: 0, y1: canvasHeight / 2, x2: canvasWidth, y2: canvasHeight / 2 });
    if (inset && (inset.x > 0 || inset.y > 0)) {
      const l = (canvasWidth * (inset.x || 0)) / 100;
      const t = (canvasHeight * (inset.y || 0)) / 100;
      const r = canvasWidth - l;
      const b = canvasHeight - t;
      lines.push({ x1: l, y1: t, x2: r, y2: t }, { x1: r, y1: t, x2: r, y2: b });
      lines.push({ x1: r, y1: b, x2: l, y2: b }, { x1: l, y1: b, x2: l, y2: t });
    }
  }
  return lines;
}
