// The stamp dialogs' font selects (page numbers, numbering, rectangles with text), filled from
// the back end's catalogue of installed TrueType fonts: Korean fonts first, then the Latin and
// the other ones under a disabled separator each, the Korean default preselected.
//
//   const fontSelects = createSystemFontSelects({ App, errorText });
//   await fontSelects.loadSystemFontSelects(); // in each stamp dialog's opening
//
// The catalogue is asked for once in the page's life (a load under way is shared) and kept;
// fonts installed later appear after a reload. Each option's value is the font's path, its
// `data-css-names` the names the font previews may use (font-preview.js reads them).

import { $ } from '../lib/dom.js';

export const SYSTEM_FONT_SELECT_IDS = Object.freeze(['selPageNumFont', 'selNumberingFont', 'selDrawRectFont']);

export const SYSTEM_FONT_TEXT = Object.freeze({
  none: '사용 가능한 TTF 글꼴 없음',
  failed: (error) => `글꼴 목록 오류: ${error}`,
  separator: (title) => `──────── ${title} ────────`,
  latin: '영문 글꼴',
  other: '기타 글꼴',
});

// The Korean default stamp font; the back end embeds the same file for an empty choice.
const PREFERRED_FILE = 'nanumgothic.ttf';

function option(doc, { value, text, title, disabled = false }) {
  const el = doc.createElement('option');
  el.value = value;
  el.textContent = text;
  if (title) el.title = title;
  el.disabled = disabled;
  return el;
}

function fontOption(doc, font) {
  const fileName = String(font?.fileName ?? '');
  const el = option(doc, { value: String(font?.path ?? ''), text: String(font?.family ?? '') || fileName, title: fileName });
  const css = Array.isArray(font?.cssNames) ? font.cssNames.filter((n) => typeof n === 'string' && n !== '') : [];
  if (css.length > 0) el.dataset.cssNames = css.join('|');
  return el;
}

const scriptGroup = (font) => (font?.script === 'hangul' || font?.script === 'latin' ? font.script : 'other');

function preferredFont(fonts) {
  const endsPreferred = (font) =>
    String(font?.fileName || font?.path || '')
      .toLowerCase()
      .endsWith(PREFERRED_FILE);
  return fonts.find(endsPreferred) ?? fonts.find((font) => scriptGroup(font) === 'hangul') ?? fonts[0];
}

// Fills `select` from the catalogue `fonts`, keeping its value when an enabled option still has
// it; else the preferred font is chosen.
export function fillSystemFontSelect(select, fonts) {
  const doc = select.ownerDocument;
  const remembered = select.value;
  select.replaceChildren();
  const list = Array.isArray(fonts) ? fonts : [];
  if (list.length === 0) {
    select.append(option(doc, { value: '', text: SYSTEM_FONT_TEXT.none }));
    select.value = '';
    return;
  }
  const groups = { hangul: [], latin: [], other: [] };
  for (const font of list) groups[scriptGroup(font)].push(font);
  select.append(...groups.hangul.map((font) => fontOption(doc, font)));
  for (const [key, title] of [
    ['latin', SYSTEM_FONT_TEXT.latin],
    ['other', SYSTEM_FONT_TEXT.other],
  ]) {
    if (groups[key].length === 0) continue;
    select.append(option(doc, { value: '', text: SYSTEM_FONT_TEXT.separator(title), disabled: true }));
    select.append(...groups[key].map((font) => fontOption(doc, font)));
  }
  const keep = [...select.options].some((o) => !o.disabled && o.value === remembered);
  select.value = keep ? remembered : String(preferredFont(list)?.path ?? '');
}

// `App.ListSystemFonts()` → Promise of the catalogue; `errorText(err)` → the text of a failure.
export function createSystemFontSelects({ App, errorText }) {
  let systemFontList = null; // the catalogue as received; [] after a failed load
  let loading = null; // the one request of the page's life while it runs

  const selects = () => SYSTEM_FONT_SELECT_IDS.map((id) => $(id)).filter(Boolean);

  // Resolves true when the catalogue arrived; a failure shows in the first select only.
  function loadCatalogue() {
    loading ??= Promise.resolve()
      .then(() => App.ListSystemFonts())
      .then(
        (answer) => {
          systemFontList = Array.isArray(answer) ? answer : [];
          return true;
        },
        (err) => {
          systemFontList = [];
          const first = selects()[0];
          if (first) {
            first.replaceChildren(option(first.ownerDocument, { value: '', text: SYSTEM_FONT_TEXT.failed(errorText(err)) }));
            first.value = '';
          }
          return false;
        },
      );
    return loading;
  }

  async function loadSystemFontSelects() {
    if (systemFontList === null && !(await loadCatalogue())) return;
    for (const select of selects()) fillSystemFontSelect(select, systemFontList);
  }

  return { loadSystemFontSelects, systemFontList: () => systemFontList };
}
