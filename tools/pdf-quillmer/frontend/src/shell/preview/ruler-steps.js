// The millimetre scale of the preview's rulers as data: which step is labelled at a given screen
// scale, which ticks are long or short, and where they stand. The drawing (preview-rulers.js)
// only paints what these functions return.
//
// Ticks are counted by index along the small step rather than by adding millimetres, so a
// labelled tick is recognised exactly (no 0.1 + 0.2 drift deciding whether 25 mm is labelled).

// Labelled steps in mm, the first one at least MIN_LABEL_STEP_PX wide on screen wins.
export const RULER_STEPS_MM = Object.freeze([1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500]);
export const MIN_LABEL_STEP_PX = 52;

// Tick lengths as fractions of the ruler's thickness.
export const TICK_LENGTH = Object.freeze({ major: 0.72, half: 0.48, minor: 0.28 });
// Ticks beyond the page's edges are drawn faint and carry no label.
export const OUTSIDE_PAGE_ALPHA = 0.35;

export const MAX_RULER_PIXEL_RATIO = 2;
export const RULER_COLORS = Object.freeze({
  background: '#dce6ee',
  border: '#9eb0bf',
  tick: '#5f7385',
  label: '#3d5568',
  pageEdge: '#1f6fad',
});
export const PAGE_EDGE_LINE_PX = 1.5;
export const RULER_LABEL_FONT = '9px "Malgun Gothic", "Noto Sans CJK KR", "NanumGothic", sans-serif';

// Inside-the-page tolerance for ticks exactly on an edge that the scale puts a hair outside.
const EDGE_EPSILON_MM = 1e-6;

// {majorMM, minorMM} for a scale of `pxPerMM` screen pixels per millimetre.
export function rulerStep(pxPerMM) {
  const majorMM = RULER_STEPS_MM.find((step) => step * pxPerMM >= MIN_LABEL_STEP_PX) ?? 500;
  const minorMM = majorMM >= 50 ? majorMM / 5 : majorMM / 10;
  return { majorMM, minorMM };
}

// 'major' every labelled step, 'half' at half of it when that falls on a small tick, else 'minor'.
// `index` counts small steps from the page's zero point (negative before it).
export function tickKind(index, { majorMM, minorMM }) {
  const perMajor = Math.round(majorMM / minorMM);
  const rest = ((index % perMajor) + perMajor) % perMajor;
  if (rest === 0) return 'major';
  if (perMajor % 2 === 0 && rest === perMajor / 2) return 'half';
  return 'minor';
}

// The ticks visible on a ruler `lengthPx` long whose page zero point stands at `originPx` (may
// lie outside the ruler) for a page side of `pageMM` shown at `pxPerMM`.
// Each tick: {px, mm, kind, length (fraction of the thickness), inside, label (text or null)}.
export function rulerTicks({ originPx, lengthPx, pxPerMM, pageMM }) {
  if (!(pxPerMM > 0) || !(lengthPx > 0)) return [];
  const step = rulerStep(pxPerMM);
  const stepPx = step.minorMM * pxPerMM;
  const first = Math.ceil(-originPx / stepPx);
  const last = Math.floor((lengthPx - originPx) / stepPx);
  const ticks = [];
  for (let index = first; index <= last; index += 1) {
    const mm = index * step.minorMM;
    const kind = tickKind(index, step);
    const inside = mm >= -EDGE_EPSILON_MM && mm <= pageMM + EDGE_EPSILON_MM;
    ticks.push({
      px: originPx + index * stepPx,
      mm,
      kind,
      length: TICK_LENGTH[kind],
      inside,
      label: kind === 'major' && inside ? String(Math.round(mm)) : null,
    });
  }
  return ticks;
}

// Backing-store density of the ruler canvases.
export function rulerPixelRatio(devicePixelRatio) {
  const ratio = Number(devicePixelRatio);
  return Math.min(MAX_RULER_PIXEL_RATIO, ratio > 0 ? ratio : 1);
}
