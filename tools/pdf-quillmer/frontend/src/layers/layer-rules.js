// The layer views' plain rules: which rows of a layer list are drawn and how they are labelled
// and indented, where the pop-up goes, the colour key a typed colour makes, the targets of a
// paint move grouped by file, and the texts of the views. No DOM and no bridge here.

export const LAYER_TEXT = Object.freeze({
  noPage: '페이지를 선택하면 그 PDF의 레이어가 표시됩니다.',
  editorNoPage: '레이어를 추가할 수 있습니다.',
  fileSuffix: ' · 이 파일의 페이지에 함께 적용됩니다.',
  reading: '레이어를 읽는 중…',
  readFailed: (error) => `레이어를 읽지 못했습니다. ${error}`,
  noToggleRows: '이 PDF에는 켜고 끌 레이어가 없습니다.',
  noEditorRows: '이 PDF에는 레이어가 없습니다. 아래에서 추가할 수 있습니다.',
  groupName: '그룹',
  locked: '잠긴 레이어',
  layerOf: (id) => `레이어 ${id}`,
  renameTitle: '이름을 바꾸려면 두 번 누르세요. 이 레이어의 개체가 모두 새 이름을 따릅니다.',
  up: '레이어 위로',
  down: '레이어 아래로',
  rename: '이름',
  renameBox: '레이어 이름',
  noTarget: '레이어를 먼저 추가하세요',
  shortNameFallback: '현재 PDF',
  rebuild: '레이어 기능을 쓰려면 프로그램을 다시 빌드해야 합니다.',
  notSaved: '레이어를 저장하지 못했습니다.',
  stateNotSaved: '레이어 상태를 저장하지 못했습니다.',
  liveEdit: '객체 편집을 마친 뒤 레이어를 바꿀 수 있습니다.',
  paintsNone: '개체를 선택한 뒤 레이어를 열면 그 색이 여기 표시됩니다. 색 값을 직접 입력할 수도 있습니다.',
  paintsOne: (label) => `선택한 개체 색: ${label}. 이 색과 같아 보이는 개체를 옮깁니다.`,
  paintsMany: (n, labels) => `선택한 개체에서 ${n}색: ${labels}. 이 색과 같아 보이는 개체를 옮깁니다.`,
  rgbRange: 'RGB는 0~255로 입력하세요.',
  cmykRange: 'CMYK는 0~100으로 입력하세요.',
  grayRange: '회색은 0~100으로 입력하세요.',
  noColor: '개체를 선택한 뒤 레이어를 열거나, 색 값을 입력하세요.',
  noLayer: '옮길 레이어를 선택하세요. 없으면 먼저 레이어를 추가하세요.',
  noPages: '적용할 페이지를 선택하세요.',
  paintMoved: (moved, name) => `${moved}곳을 ${name} 레이어로 옮겼습니다.`,
});

// The five operations that change a file, with their undo label and the status texts.
export const LAYER_OPERATIONS = Object.freeze({
  visibility: Object.freeze({
    label: '레이어 표시',
    running: '레이어 표시를 저장하는 중…',
    success: '레이어 표시를 바꿨습니다. 저장하면 PDF에 남습니다.',
    unchanged: '레이어 표시는 그대로입니다.',
    failure: '레이어 표시 변경 실패: ',
  }),
  add: Object.freeze({
    label: '레이어 추가',
    running: '레이어를 추가하는 중…',
    success: '레이어를 추가했습니다. 저장하면 PDF에 남습니다.',
    unchanged: '레이어는 그대로입니다.',
    failure: '레이어 추가 실패: ',
  }),
  reorder: Object.freeze({
    label: '레이어 순서',
    running: '레이어 순서를 바꾸는 중…',
    success: '레이어 순서를 바꿨습니다. 저장하면 PDF에 남습니다.',
    unchanged: '레이어 순서는 그대로입니다.',
    failure: '레이어 순서 변경 실패: ',
  }),
  rename: Object.freeze({
    label: '레이어 이름',
    running: '레이어 이름을 바꾸는 중…',
    success: '레이어 이름을 바꿨습니다. 이 레이어의 개체가 모두 새 이름을 따릅니다.',
    unchanged: '레이어 이름은 그대로입니다.',
    failure: '레이어 이름 변경 실패: ',
  }),
  paint: Object.freeze({
    label: '색 개체를 레이어로',
    running: '같은 색 개체를 레이어로 옮기는 중…',
    success: '같은 색 개체를 레이어로 옮겼습니다. 저장하면 PDF에 남습니다.',
    unchanged: '이 색으로 칠하거나 그린 개체가 없습니다.',
    failure: '레이어로 옮기지 못했습니다: ',
  }),
});

const text = (value) => (typeof value === 'string' ? value : '');

// The last part of a path after a slash or a backslash.
export function shortFileName(path) {
  const parts = text(path).split(/[\\/]/);
  return parts[parts.length - 1] || LAYER_TEXT.shortNameFallback;
}

const MAX_INDENT_DEPTH = 8;
const INDENT_BASE_PX = 6;
const INDENT_STEP_PX = 14;

export function layerRowIndentPx(depth) {
  const d = Number.isFinite(depth) && depth > 0 ? Math.floor(depth) : 0;
  return INDENT_BASE_PX + INDENT_STEP_PX * Math.min(MAX_INDENT_DEPTH, d);
}

// The rows a view draws: headers, and layers that have an id or a name.
export const listedRows = (rows) => (Array.isArray(rows) ? rows : []).filter((r) => r && (r.header || r.id || r.name));

export const layerRows = (rows) => listedRows(rows).filter((r) => !r.header);

export function layerRowLabel(row) {
  if (row.header) return text(row.name) || LAYER_TEXT.groupName;
  return text(row.name) || LAYER_TEXT.layerOf(text(row.id));
}

// The target list's options: one per layer row (value: its stored name), or the one empty
// option that asks for a layer first.
export function targetOptions(rows) {
  const layers = layerRows(rows);
  if (layers.length === 0) return [{ value: '', text: LAYER_TEXT.noTarget }];
  return layers.map((r) => ({ value: text(r.name), text: layerRowLabel(r) }));
}

// The name an empty add box gives: one past the number of layers listed.
export const nextLayerName = (rows) => LAYER_TEXT.layerOf(String((Array.isArray(rows) ? rows : []).filter((r) => r && !r.header).length + 1));

const POPUP_MARGIN_PX = 8;
const POPUP_GAP_PX = 6;
const POPUP_DEFAULT_WIDTH_PX = 280;

// Left and top of the pop-up under its button, kept inside the window by the margin.
export function popupPosition({ button, width, height, windowWidth, windowHeight }) {
  const w = width > 0 ? width : POPUP_DEFAULT_WIDTH_PX;
  const h = height > 0 ? height : 0;
  const left = Math.max(POPUP_MARGIN_PX, Math.min(button.left, windowWidth - w - POPUP_MARGIN_PX));
  const top = Math.min(button.bottom + POPUP_GAP_PX, Math.max(POPUP_MARGIN_PX, windowHeight - h - POPUP_MARGIN_PX));
  return { left, top };
}

// A colour component brought to four decimals, halves away from zero; NaN and the infinities
// give 0. The back end rounds the same way, so a typed key names what it will match.
export function normComponent(x) {
  if (!Number.isFinite(x)) return 0;
  const scaled = Math.round(Math.abs(x) * 10000) / 10000;
  return x < 0 && scaled !== 0 ? -scaled : scaled;
}

export function formatComponent(x) {
  let s = normComponent(x).toFixed(4);
  if (s.includes('.')) s = s.replace(/0+$/, '').replace(/\.$/, '');
  if (s === '' || s === '-' || s === '-0') return '0';
  return s;
}

const TYPED_SPACES = Object.freeze({
  rgb: { count: 3, max: 255, error: LAYER_TEXT.rgbRange },
  cmyk: { count: 4, max: 100, error: LAYER_TEXT.cmykRange },
  gray: { count: 1, max: 100, error: LAYER_TEXT.grayRange },
});

// The colour key of typed fields: {key} or {error}. `values` are the fields' texts (or numbers)
// in the space's order; each must be a number within the space's range.
export function typedColorKey(space, values) {
  const rule = TYPED_SPACES[space];
  if (!rule) return { error: LAYER_TEXT.rgbRange };
  const list = Array.isArray(values) ? values : [];
  if (list.length !== rule.count) return { error: rule.error };
  const parts = [];
  for (const value of list) {
    if (String(value ?? '').trim() === '') return { error: rule.error };
    const n = Number(value);
    if (!Number.isFinite(n) || n < 0 || n > rule.max) return { error: rule.error };
    parts.push(formatComponent(n / rule.max));
  }
  return { key: `${space}:${parts.join(',')}` };
}

// The read colours worth keeping: those with a key.
export const keptPaints = (paints) => (Array.isArray(paints) ? paints : []).filter((p) => p && text(p.key).trim() !== '');

export function paintsHint(paints) {
  if (paints.length === 0) return LAYER_TEXT.paintsNone;
  const label = (p) => text(p.label) || text(p.key);
  if (paints.length === 1) return LAYER_TEXT.paintsOne(label(paints[0]));
  return LAYER_TEXT.paintsMany(paints.length, paints.map(label).join(', '));
}

// The targets of a paint move by file, in the order met, each with its distinct page numbers
// within the file. Blank entries and entries without a file are not targets.
export function groupTargetsByFile(targets) {
  const byFile = new Map();
  for (const target of targets ?? []) {
    const item = target?.item ?? target;
    const file = text(item?.filePath);
    if (!file || item.isBlank) continue;
    const pageNo = Number.isInteger(item.pageNo) && item.pageNo > 0 ? item.pageNo : 1;
    if (!byFile.has(file)) byFile.set(file, []);
    const pages = byFile.get(file);
    if (!pages.includes(pageNo)) pages.push(pageNo);
  }
  return [...byFile].map(([file, pageNos]) => ({ file, pageNos }));
}

// The options of the object properties panel's layer select and the one chosen: "레이어 없음",
// one per named layer row, and "여러 레이어" first when the objects lie on several layers.
export const OBJECT_LAYER_TEXT = Object.freeze({
  none: '레이어 없음',
  mixed: '여러 레이어',
  mixedValue: '__mixed__',
  hint: '레이어를 고른 뒤 적용을 누르면 선택한 개체만 그 레이어로 옮깁니다.',
  hintNoLayers: '문서에 레이어가 없습니다. 레이어 편집에서 레이어를 추가한 뒤 여기서 고르세요.',
  hintReadFailed: '현재 레이어를 읽지 못했습니다. 옮길 레이어를 고른 뒤 적용하세요.',
  hintListFailed: '레이어 목록을 읽지 못했습니다. 프로그램을 다시 빌드한 뒤 시도하세요.',
  undo: '개체 레이어',
  liveEdit: '객체 편집을 마친 뒤 레이어를 바꿀 수 있습니다.',
  busy: '개체 레이어를 바꾸는 중…',
  already: '선택한 개체는 이미 그 레이어에 있습니다.',
  notOnLayer: '선택한 개체는 레이어에 없습니다.',
  moved: (n, name) => `${n}개 개체를 ${name} 레이어로 옮겼습니다.`,
  takenOff: '선택한 개체를 레이어에서 뺐습니다.',
  failed: '레이어 변경 실패: ',
});

export function objectLayerOptions(layers, current) {
  const options = [{ value: '', text: OBJECT_LAYER_TEXT.none }];
  let named = 0;
  for (const row of Array.isArray(layers) ? layers : []) {
    const name = text(row?.name);
    if (!row || row.header || !name) continue;
    options.push({ value: name, text: name });
    named += 1;
  }
  let chosen = '';
  if (current?.mixed) {
    options.unshift({ value: OBJECT_LAYER_TEXT.mixedValue, text: OBJECT_LAYER_TEXT.mixed });
    chosen = OBJECT_LAYER_TEXT.mixedValue;
  } else if (current?.known && options.some((o) => o.value === text(current.name) && o.value !== '')) {
    chosen = text(current.name);
  }
  return { options, chosen, hasLayers: named > 0 };
}
