// Label previews in the stamp font the user picked. A system TrueType file is loaded into the
// page once, as a web font under a family name made from its path, so that the number boxes
// and samples of the stamping panels show the text as the back end will draw it.
//
//   const fonts = createFontPreviewLoader({ readFontData: (path) => App.GetSystemFontData(path) });
//   const family = fonts.loadFontPreview(path, redraw); // '' until loaded; redraw(family) then
//   label.style.fontFamily = fonts.fontFamilyList(path, select.selectedOptions[0]);
//
// One loader serves the whole page (the imposition wiring makes it and hands it out): its cache
// of loaded families is the page's set of registered faces. A load under way is shared by every
// caller that asks meanwhile; a failure to read the font is forgotten, so the next request tries
// again, while a font the web view refused is not asked for again (its names still apply).

import { base64Bytes } from '../lib/base64.js';

const FAMILY_PREFIX = 'TarvexStamp';
export const FONT_PREVIEW_WARNING = '글꼴 미리보기 로드 실패';

// Installed stand-ins of the Windows default stamp font come last, before the generic family.
const DEFAULT_FAMILY_STACK = Object.freeze(['Malgun Gothic', '맑은 고딕', 'NanumGothic']);

// "TarvexStamp" + |h| in base 36, h the Java-style string hash over UTF-16 units, kept signed
// 32-bit like the page's other path keys, so one path always names one family.
export function previewFontFamilyName(fontPath) {
  const text = String(fontPath ?? '');
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return `${FAMILY_PREFIX}${Math.abs(h).toString(36)}`;
}

const HANGUL = /[\u1100-\u11FF\u3130-\u318F\uAC00-\uD7A3]/;
const WEIGHT_SUFFIX = Object.freeze({ M: 'Medium', B: 'Bold', L: 'Light', R: 'Regular' });
const quoteCss = (name) => `"${name.replace(/[\\"]/g, (c) => `\\${c}`)}"`;
const stripQuotes = (text) => text.replace(/["'\u2018\u2019\u201C\u201D]/g, '');

// The names a font option's text stands for: "나눔고딕B" also reads as "나눔고딕 Bold" and
// "나눔고딕", the names under which a browser may know the weight of a Hangul family.
function namesFromOptionText(text) {
  const name = stripQuotes(
    String(text ?? '')
      .replace(/[-\u2010-\u2015\u2500-\u257F]/g, ' ')
      .replace(/글꼴/g, ''),
  )
    .replace(/\s+/g, ' ')
    .trim();
  if (!name) return [];
  const last = name.at(-1);
  if (!HANGUL.test(name) || !WEIGHT_SUFFIX[last]) return [name];
  const stem = name.slice(0, -1).trim();
  return stem ? [name, `${stem} ${WEIGHT_SUFFIX[last]}`, stem] : [name];
}

// The CSS font-family text for a preview family (or none) and a font select's option: the
// preview family, the option's CSS names, the names its text gives, each once; the default
// stack when none is known.
export function fontFamilyStack(previewFamily, option) {
  const names = [];
  if (previewFamily) names.push(previewFamily);
  const cssNames = String(option?.dataset?.cssNames ?? '')
    .split('|')
    .map((n) => stripQuotes(n).trim())
    .filter(Boolean);
  names.push(...cssNames, ...namesFromOptionText(option?.textContent));
  const unique = [...new Set(names)];
  if (unique.length === 0) return [...DEFAULT_FAMILY_STACK.map(quoteCss), 'sans-serif'].join(', ');
  return unique.map(quoteCss).join(', ');
}

// `readFontData(path)` → Promise of the file's bytes as base64 (the back end's
// GetSystemFontData); `fonts` the document's font set; `FontFaceClass` the FontFace constructor.
export function createFontPreviewLoader({
  readFontData,
  fonts = globalThis.document?.fonts,
  FontFaceClass = globalThis.FontFace,
  warn = (...args) => console.warn(...args),
} = {}) {
  const loaded = new Map(); // path → family
  const loading = new Map(); // path → Promise of the family, '' on failure
  const refused = new Set(); // paths whose bytes the web view would not take

  // A browser may refuse one source form and take another: bytes first, then the data address
  // without and with a format hint.
  async function register(family, base64) {
    const address = `url("data:font/ttf;base64,${base64}")`;
    const sources = [() => base64Bytes(base64).buffer, () => address, () => `${address} format("truetype")`];
    let lastError = new Error('no font source');
    for (const source of sources) {
      try {
        const face = new FontFaceClass(family, source());
        await face.load();
        fonts.add(face);
        return;
      } catch (err) {
        lastError = err;
      }
    }
    throw lastError;
  }

  function startLoad(path) {
    const family = previewFontFamilyName(path);
    const job = (async () => {
      const data = await readFontData(path);
      if (typeof data !== 'string' || data === '') throw new Error('empty font data');
      try {
        await register(family, data);
      } catch (err) {
        // The web view refused these bytes in every form; the same bytes would be read (megabytes
        // over the bridge) and refused again on every redraw, so the path is given up for good.
        refused.add(path);
        throw err;
      }
      return family;
    })().then(
      (name) => {
        loaded.set(path, name);
        loading.delete(path);
        return name;
      },
      (err) => {
        loading.delete(path);
        warn(FONT_PREVIEW_WARNING, err);
        return '';
      },
    );
    loading.set(path, job);
    return job;
  }

  // The family at once when loaded (onLoaded not called); else '' and a load (shared with any
  // under way) whose success calls onLoaded(family).
  function loadFontPreview(fontPath, onLoaded) {
    const path = String(fontPath ?? '');
    if (!path) return '';
    const ready = loaded.get(path);
    if (ready) return ready;
    if (refused.has(path)) return '';
    const job = loading.get(path) ?? startLoad(path);
    if (typeof onLoaded === 'function') {
      job.then((family) => {
        if (family) onLoaded(family);
      });
    }
    return '';
  }

  return {
    loadFontPreview,
    fontFamilyList: (fontPath, option) => fontFamilyStack(loaded.get(String(fontPath ?? '')) ?? '', option),
    loadedFamily: (fontPath) => loaded.get(String(fontPath ?? '')) ?? '',
  };
}
