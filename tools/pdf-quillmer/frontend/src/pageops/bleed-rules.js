// The bleed panel's rules without the DOM: its stored settings, how the size mode follows the
// ticked sides, its summary texts, the checks before a run and the request each page gets.
// Sizes are millimetres of a page's effective size (crop, scale and turn applied).

export const BLEED_SIDES = Object.freeze(['left', 'right', 'top', 'bottom']);
export const MAX_PAGE_MM = 5080;
const TOLERANCE_MM = 0.01;
const SIDE_NAME = Object.freeze({ left: '왼쪽', right: '오른쪽', top: '위', bottom: '아래' });

export const BLEED_TEXT = Object.freeze({
  amountRange: '도련은 0.1~100 mm로 입력하세요.',
  targetRange: '목표 가로·세로는 0보다 크고 5080 mm 이하로 입력하세요.',
  method: '도련 확장 방식을 선택하세요.',
  sides: '확장할 방향을 하나 이상 선택하세요.',
  pageSize: '원래 페이지 크기를 확인하세요.',
  targetSide: '목표 크기로 늘릴 가로·세로 방향을 선택하세요.',
  targetShare: '도련은 원래 페이지보다 작은 폭으로 추가하세요.',
  amountShare: '도련은 확장 방향의 원래 페이지 크기보다 작아야 합니다.',
  tooLarge: '도련 포함 크기가 PDF 최대 크기를 초과합니다.',
  noDocument: '도련을 확장할 문서를 선택하세요.',
  panelTarget: '완성 가로·세로를 0보다 크고 5080mm 이하로 입력하세요.',
  panelAmount: '각 방향에 추가할 길이를 0.1~100mm로 입력하세요.',
  keptNote: '완성 크기와 같거나 어느 한 변이 더 큰 페이지는 그대로 둡니다. 크기 비교 오차는 0.01mm까지 허용합니다.',
  noSideHint: '확장할 방향을 하나 이상 체크하세요.',
});

export const METHOD_HINT = Object.freeze({
  ai: 'AI가 선·곡선·무늬를 이어 그립니다. 결과의 자연스러움은 적용 후 확인하세요. 페이지마다 시간이 걸릴 수 있습니다.',
  symmetric: '원래 이미지·벡터를 대칭 반사해 연장합니다. 사방 3mm를 원하면 「사방에 mm 추가」를 선택하세요. 선·곡선은 경계에서 방향이 바뀔 수 있습니다.',
  stretch: '원래 가장자리의 좁은 띠를 바깥으로 늘립니다. 단색이나 단순한 배경에 적합하며, 무늬와 글자가 가장자리에 있으면 늘어질 수 있습니다.',
});

export const COMPOSITION_HINT = Object.freeze({
  full: 'AI가 반환한 이미지 전체를 사용합니다. 원래 글자·로고·세부 그림이 바뀔 수 있으니 확인하세요.',
  overlay: '원본 원고는 그대로 덮고 AI 도련만 바깥에 연결합니다. 경계 안쪽 5mm와 주변 20mm를 참고해 생성합니다.',
});

// Numbers with at most two decimals and no trailing zeros.
export const shortMM = (value) => String(Math.round(Number(value) * 100) / 100);

// The form as the stored settings (or their absence) give it.
export function restoreBleedSettings(stored = {}) {
  const s = stored && typeof stored === 'object' ? stored : {};
  const sides = Array.isArray(s.sides) ? BLEED_SIDES.filter((side) => s.sides.includes(side)) : [...BLEED_SIDES];
  const all = sides.length === BLEED_SIDES.length;
  let sizeMode = 'target';
  if (!all) sizeMode = 'directions';
  else if (s.expansionMode === 'amount' || (s.expansionMode === undefined && s.sizeMode === 'amount')) sizeMode = 'amount';
  const method = s.method === 'mirror' || s.method === 'symmetric' ? 'symmetric' : s.method === 'ai' ? 'ai' : 'stretch';
  return {
    scope: ['current', 'selected', 'all'].includes(s.scope) ? s.scope : 'selected',
    parity: ['odd', 'even', 'all'].includes(s.parity) ? s.parity : 'all',
    bleedMM: s.bleedMM ?? '3',
    targetWidthMM: s.targetWidthMM ?? '216',
    targetHeightMM: s.targetHeightMM ?? '303',
    method,
    sides,
    sizeMode,
    aiProvider: s.aiProvider === 'gemini' || s.aiProvider === 'gemini-pro' ? s.aiProvider : 'openai',
    aiComposition: s.aiComposition === 'full' ? 'full' : 'overlay',
  };
}

// A size mode other than "directions" ticks all four sides.
export function chooseSizeMode(form, sizeMode) {
  return { ...form, sizeMode, sides: sizeMode === 'directions' ? form.sides : [...BLEED_SIDES] };
}

// Unticking a side switches to "directions"; the fourth side ticked in "directions" to "amount".
export function toggleSide(form, side, ticked) {
  const set = new Set(form.sides);
  if (ticked) set.add(side);
  else set.delete(side);
  const sides = BLEED_SIDES.filter((s) => set.has(s));
  let { sizeMode } = form;
  if (!ticked) sizeMode = 'directions';
  else if (sides.length === BLEED_SIDES.length && sizeMode === 'directions') sizeMode = 'amount';
  return { ...form, sides, sizeMode };
}

// The presets: all sides, or a book's front cover (its left edge is the spine).
export function presetSides(form, preset) {
  if (preset === 'all') return toggleSide({ ...form, sides: ['left', 'right', 'top'] }, 'bottom', true);
  return { ...form, sides: ['right', 'top', 'bottom'], sizeMode: 'directions' };
}

// The run's options from the form; `activePage` for scope "current".
export function bleedOptionsOf(form, destination, activePage) {
  return {
    scope: form.scope,
    parity: form.parity,
    ...(form.scope === 'current' ? { pageNumbers: [activePage] } : {}),
    sizeMode: form.sizeMode === 'target' ? 'target' : 'amount',
    expansionMode: form.sizeMode,
    method: form.method,
    bleedMM: form.bleedMM,
    targetWidthMM: form.targetWidthMM,
    targetHeightMM: form.targetHeightMM,
    sides: [...form.sides],
    aiProvider: form.aiProvider,
    aiComposition: form.aiComposition,
    resultDestination: destination,
  };
}

const numberOrZero = (value) => {
  if (value === '' || value === null || value === undefined) return 0;
  return Number(value);
};
const targetValid = (v) => Number.isFinite(v) && v > 0 && v <= MAX_PAGE_MM;

export function isBleedTargetReached(options, size) {
  if (options.sizeMode !== 'target') return false;
  const tw = numberOrZero(options.targetWidthMM);
  const th = numberOrZero(options.targetHeightMM);
  const dw = tw - size.widthMM;
  const dh = th - size.heightMM;
  if (dw < -TOLERANCE_MM || dh < -TOLERANCE_MM) return true;
  return Math.abs(dw) <= TOLERANCE_MM && Math.abs(dh) <= TOLERANCE_MM;
}

const sidesOf = (options) => (Array.isArray(options.sides) ? options.sides : [...BLEED_SIDES]);

// The amount in mm (0 in target mode); throws the first refusal. `sizes`: each target page's
// effective size.
export function validateBleedOptions(options, sizes) {
  const target = options.sizeMode === 'target';
  const amount = target ? 0 : numberOrZero(options.bleedMM);
  if (!target && !(Number.isFinite(amount) && amount >= 0.1 && amount <= 100)) throw new Error(BLEED_TEXT.amountRange);
  const tw = numberOrZero(options.targetWidthMM);
  const th = numberOrZero(options.targetHeightMM);
  if (target && !(targetValid(tw) && targetValid(th))) throw new Error(BLEED_TEXT.targetRange);
  if (!['mirror', 'symmetric', 'stretch', 'ai'].includes(options.method)) throw new Error(BLEED_TEXT.method);
  const sides = sidesOf(options);
  if (sides.length === 0 || sides.some((s) => !BLEED_SIDES.includes(s))) throw new Error(BLEED_TEXT.sides);
  const distinct = new Set(sides);
  const nx = Number(distinct.has('left')) + Number(distinct.has('right'));
  const ny = Number(distinct.has('top')) + Number(distinct.has('bottom'));
  for (const size of sizes) {
    const w = size.widthMM;
    const h = size.heightMM;
    if (!(w > 0 && h > 0)) throw new Error(BLEED_TEXT.pageSize);
    if (target) {
      if (isBleedTargetReached(options, size)) continue;
      const dw = tw - w > TOLERANCE_MM ? tw - w : 0;
      const dh = th - h > TOLERANCE_MM ? th - h : 0;
      if ((dw > 0 && nx === 0) || (dh > 0 && ny === 0)) throw new Error(BLEED_TEXT.targetSide);
      if ((nx > 0 && dw / nx >= w) || (ny > 0 && dh / ny >= h)) throw new Error(BLEED_TEXT.targetShare);
    } else {
      if ((nx > 0 && amount >= w) || (ny > 0 && amount >= h)) throw new Error(BLEED_TEXT.amountShare);
      if (w + nx * amount > MAX_PAGE_MM || h + ny * amount > MAX_PAGE_MM) throw new Error(BLEED_TEXT.tooLarge);
    }
  }
  return amount;
}

// What AddPageBleedWithOptions receives for every page of the run.
export function bleedRequestOf(options, amount) {
  return {
    method: options.method,
    sizeMode: options.sizeMode === 'target' ? 'target' : 'amount',
    bleedMM: amount,
    targetWidthMM: numberOrZero(options.targetWidthMM) || 0,
    targetHeightMM: numberOrZero(options.targetHeightMM) || 0,
    sides: Array.isArray(options.sides) ? [...options.sides] : [...BLEED_SIDES],
    aiProvider: options.aiProvider || 'openai',
    aiComposition: options.aiComposition || 'overlay',
  };
}

export function bleedSizeLabel(options, amount) {
  return options.sizeMode === 'target' ? `${options.targetWidthMM} × ${options.targetHeightMM} mm` : `선택 방향마다 ${shortMM(amount)} mm`;
}

// Pages of the snapshot in the panel's range.
function pagesInRange(form, snapshot) {
  const pages = snapshot.pages ?? [];
  const inScope =
    form.scope === 'all' ? pages : form.scope === 'current' ? pages.filter((p) => p.pageNumber === snapshot.activePage) : pages.filter((p) => p.selected);
  return inScope.filter((p) => form.parity === 'all' || (form.parity === 'odd') === (p.pageNumber % 2 === 1));
}

// Everything the panel shows for a form and the tab's page snapshot.
export function bleedPanelView(form, snapshot) {
  const count = form.sides.length;
  const view = {
    showAI: form.method === 'ai',
    showTarget: form.sizeMode === 'target',
    methodHint: METHOD_HINT[form.method] ?? METHOD_HINT.stretch,
    compositionHint: COMPOSITION_HINT[form.aiComposition] ?? COMPOSITION_HINT.overlay,
    directionHint: count > 0 ? `파란 부분으로 확장합니다. ${count}방향 선택 / 그림은 현재 페이지 비율` : BLEED_TEXT.noSideHint,
    canApply: count > 0 && (snapshot?.pageCount ?? 0) > 0,
    summary: [BLEED_TEXT.noDocument],
    summaryError: false,
    diagram: null,
  };
  const pages = snapshot?.pages ?? [];
  const reference = pages.find((p) => p.pageNumber === snapshot?.activePage) ?? pages[0];
  if (!reference) return view;
  const w = reference.widthMM;
  const h = reference.heightMM;
  const ticked = new Set(form.sides);
  view.diagram = {
    widthPx: Math.min(120, h > 0 ? (124 * w) / h : 120),
    aspect: h > 0 ? w / h : 1,
    sides: BLEED_SIDES.filter((s) => ticked.has(s)),
    label: `${shortMM(w)} × ${shortMM(h)} mm`,
  };
  const inRange = pagesInRange(form, snapshot);
  const page = reference.pageNumber;
  if (form.sizeMode === 'target') {
    const tw = numberOrZero(form.targetWidthMM);
    const th = numberOrZero(form.targetHeightMM);
    if (!(targetValid(tw) && targetValid(th))) {
      view.summary = [BLEED_TEXT.panelTarget];
      view.summaryError = true;
      return view;
    }
    const options = { sizeMode: 'target', targetWidthMM: tw, targetHeightMM: th };
    const kept = isBleedTargetReached(options, reference);
    const nw = kept || w >= tw - TOLERANCE_MM ? w : tw;
    const nh = kept || h >= th - TOLERANCE_MM ? h : th;
    const keptCount = inRange.filter((p) => isBleedTargetReached(options, p)).length;
    view.summary = [
      `현재 ${page}페이지: ${shortMM(w)} × ${shortMM(h)} → ${shortMM(nw)} × ${shortMM(nh)} mm${kept ? ' (유지)' : ''}`,
      `적용 범위 ${inRange.length}페이지: ${inRange.length - keptCount}페이지 확장 · ${keptCount}페이지 유지`,
      BLEED_TEXT.keptNote,
    ];
    return view;
  }
  const amount = numberOrZero(form.bleedMM);
  if (!(Number.isFinite(amount) && amount >= 0.1 && amount <= 100)) {
    view.summary = [BLEED_TEXT.panelAmount];
    view.summaryError = true;
    return view;
  }
  const nx = Number(ticked.has('left')) + Number(ticked.has('right'));
  const ny = Number(ticked.has('top')) + Number(ticked.has('bottom'));
  const names = BLEED_SIDES.filter((s) => ticked.has(s)).map((s) => SIDE_NAME[s]);
  view.summary = [
    `${names.length > 0 ? names.join(' · ') : '방향 미선택'}에 각각 ${shortMM(amount)}mm 추가`,
    `현재 ${page}페이지: ${shortMM(w)} × ${shortMM(h)} → ${shortMM(w + nx * amount)} × ${shortMM(h + ny * amount)} mm`,
    `적용 범위 ${inRange.length}페이지 / 원고 크기 유지`,
  ];
  return view;
}
