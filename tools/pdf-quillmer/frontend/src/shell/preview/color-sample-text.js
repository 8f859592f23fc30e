// The eyedropper's samples as the user reads them, and the rules that make them: the two-line
// text of a sample, the tooltips, the colour mode a screen sample is converted for, the canvas
// pixel under the pointer, and a stored colour answered by the back end merged with the screen's.
//
// A sample is {r, g, b, a} as the screen shows it; a native one (read from the PDF itself) adds
// nativeSpace "CMYK" | "Gray" | "RGB", c, m, y, k (percent), gray (percent) and detail.

export const COLOR_SAMPLE_TEXT = Object.freeze({
  hint: '스포이드 · 커서 위치 색상',
  on: '스포이드: 미리보기 위에서 커서를 움직이거나 클릭하세요. Esc로 종료',
  off: '스포이드를 종료했습니다.',
  waiting: '페이지 위를 가리키거나 클릭하세요',
  status: (line) => `스포이드 · ${line}`,
  nativeDetail: 'PDF 원본에서 읽은 값',
  noDetail: '원본 이미지',
  convertedStatusTip: '화면 RGB 기준입니다. 클릭하면 해당 위치의 이미지/패스 원본 색을 읽습니다. 호버는 미리보기 환산값입니다.',
  convertedHeadingTip: '미리보기 화면 RGB · CMYK는 환산값(원본 잉크값과 다를 수 있음)',
});

const hex2 = (v) =>
  Math.min(255, Math.max(0, Math.round(v)))
    .toString(16)
    .padStart(2, '0');
const oneDecimal = (v) => (Math.round(v * 10) / 10).toFixed(1);
const finite = (v) => typeof v === 'number' && Number.isFinite(v);

export const colorHex = ({ r, g, b }) => `#${hex2(r)}${hex2(g)}${hex2(b)}`;
export const lumaOf = ({ r, g, b }) => Math.round(0.299 * r + 0.587 * g + 0.114 * b);
const percentList = (values) => `${values.map(oneDecimal).join(' / ')}%`;

// The screen colour as CMYK percentages: the plain formula, without any ink profile.
export function convertedCmyk({ r, g, b }) {
  const [fr, fg, fb] = [r / 255, g / 255, b / 255];
  const k = 1 - Math.max(fr, fg, fb);
  if (k >= 0.999) return [0, 0, 0, 100];
  return [((1 - fr - k) / (1 - k)) * 100, ((1 - fg - k) / (1 - k)) * 100, ((1 - fb - k) / (1 - k)) * 100, k * 100];
}

// Two lines, joined by "\n".
export function colorSampleText(sample, mode) {
  const screen = `화면 RGB ${sample.r},${sample.g},${sample.b}`;
  const hex = `(${colorHex(sample)})`;
  if (sample.native) {
    if (sample.nativeSpace === 'CMYK') return `원본 CMYK ${percentList([sample.c, sample.m, sample.y, sample.k])}\n${screen}`;
    if (sample.nativeSpace === 'Gray') {
      const gray = finite(sample.gray) ? oneDecimal(sample.gray) : String(lumaOf(sample));
      return `원본 Gray ${gray}\n${screen}`;
    }
    return `원본 RGB ${sample.r}, ${sample.g}, ${sample.b}\n${hex}`;
  }
  if (mode === 'CMYK') return `환산 CMYK ${percentList(convertedCmyk(sample))}\n${screen}`;
  if (mode === 'Mixed') return `환산 CMYK ${percentList(convertedCmyk(sample))}\n${screen} ${hex}`;
  if (mode === 'Gray') return `Gray ${lumaOf(sample)}\n${screen}`;
  return `RGB ${sample.r}, ${sample.g}, ${sample.b}\n${hex}`;
}

export const oneLineText = (text) => String(text ?? '').replace(/[\r\n]+/g, ' · ');

// The tooltips of the status bar's text and of the preview heading's field.
export function sampleTooltips(sample, mode, line) {
  if (sample.native) {
    const detail = sample.detail || COLOR_SAMPLE_TEXT.nativeDetail;
    return { status: detail, heading: detail };
  }
  if (mode === 'CMYK' || mode === 'Mixed') {
    return { status: COLOR_SAMPLE_TEXT.convertedStatusTip, heading: COLOR_SAMPLE_TEXT.convertedHeadingTip };
  }
  return { status: line, heading: line };
}

// The mode a screen sample is converted for: a page marked for gray conversion is shown gray; the
// preview's colour badge decides when it knows the page; a missing or blank page is plain RGB.
export function displayModeOf(entry, { badgeMode, cachedMode } = {}) {
  if (entry?.grayscale) return 'Gray';
  if (badgeMode && badgeMode !== 'Unknown' && badgeMode !== 'Blank') return badgeMode;
  if (!entry || entry.isBlank) return 'RGB';
  return cachedMode || 'RGB';
}

// The canvas pixel under a client point of a canvas shown in `box` (its bounding box), or null
// when the point lies outside the box.
export function canvasPixelAt(box, width, height, clientX, clientY) {
  if (!(box.width >= 1) || !(box.height >= 1) || !(width >= 1) || !(height >= 1)) return null;
  if (clientX < box.left || clientX > box.left + box.width || clientY < box.top || clientY > box.top + box.height) return null;
  const column = Math.min(width - 1, Math.max(0, Math.round(((clientX - box.left) / box.width) * width - 0.5)));
  const row = Math.min(height - 1, Math.max(0, Math.round(((clientY - box.top) / box.height) * height - 0.5)));
  return { column, row };
}

// The back end's answer merged into the screen sample: not found keeps the screen's colour;
// a CMYK answer keeps the screen's RGB beside its inks; gray and RGB answers give their RGB.
export function mergeNativeSample(screen, answer) {
  if (!answer?.found) return { ...screen, native: false };
  const space = String(answer.space ?? '');
  const detail = answer.detail || COLOR_SAMPLE_TEXT.noDetail;
  const num = (v) => (finite(v) ? v : 0);
  if (space.includes('CMYK')) {
    return { ...screen, native: true, nativeSpace: 'CMYK', c: num(answer.c), m: num(answer.m), y: num(answer.y), k: num(answer.k), detail };
  }
  if (space.includes('Gray')) {
    // A channel of 0 is read as "not given", so a black pixel keeps the screen's colour.
    const pick = (v, own) => (finite(v) && v !== 0 ? v : own);
    return {
      ...screen,
      r: pick(answer.r, screen.r),
      g: pick(answer.g, screen.g),
      b: pick(answer.b, screen.b),
      native: true,
      nativeSpace: 'Gray',
      gray: num(answer.gray),
      detail,
    };
  }
  const pick = (v, own) => (finite(v) ? v : own);
  return {
    ...screen,
    r: pick(answer.r, screen.r),
    g: pick(answer.g, screen.g),
    b: pick(answer.b, screen.b),
    native: true,
    nativeSpace: 'RGB',
    detail,
  };
}
