// The document font dialog ("문서에 사용된 글꼴"): the back end's report of the fonts the active
// tab's pages really select, split into the fonts the document carries (subset and fully
// embedded) and the fonts it lacks, each with its type, encoding and actual face.
//
//   const fonts = createDocumentFonts({ App, pageCore, ui: { showToast, errorText } });
//   commands.provide(fonts.commands);            // the `documentFonts` command (menu, Ctrl+D)
//   fonts.wireDocumentFonts(registerEscapeCloser); // close buttons and Escape
//
// Opening again while the dialog is shown reads the report again; a report from an earlier
// opening that answers late is dropped.

import { $, mountMarkup } from '../lib/dom.js';
import { toSavePayload } from '../pages/save-payload.js';
import documentFontsMarkup from './document-fonts.html?raw';
import './document-fonts.css';

const OVERLAY = 'documentFontsOverlay';

export const DOCUMENT_FONTS_TEXT = Object.freeze({
  noDocument: '열린 문서가 없습니다.',
  summary: '현재 탭에서 실제로 쓰인 글꼴입니다.',
  loading: '글꼴을 읽는 중…',
  counts: (embedded, missing) => `포함 ${embedded} · 포함되지 않음 ${missing}`,
  failed: (error) => `글꼴 목록을 읽지 못했습니다. ${error}`,
  embeddedTitle: '문서에 포함된 글꼴',
  embeddedEmpty: '문서에 포함된 글꼴이 없습니다.',
  missingTitle: '포함되지 않은 글꼴',
  missingEmpty: '포함되지 않은 글꼴이 없습니다.',
  type: '유형',
  encoding: '인코딩',
  actualName: '실제 글꼴',
  actualType: '실제 글꼴 유형',
  fallbackName: '글꼴',
});

const STATUS_TEXT = Object.freeze({ subset: '포함된 서브세트', full: '전체 포함' });
const STATUS_NONE = '포함되지 않음';

// The dialog, mounted once at boot before anything looks its elements up.
export function mountDocumentFontsDialog(doc = document) {
  mountMarkup(documentFontsMarkup, doc);
}

const text = (value) => (typeof value === 'string' ? value : '');
const usable = (value) => value !== '' && !value.includes('\uFFFD');

// A font name as a reader wants it: no subset tag of six capitals, no Windows charset or CMap
// suffix the producer glued on.
export function cleanFontName(name) {
  return text(name)
    .trim()
    .replace(/^[A-Z]{6}\+/, '')
    .replace(/-WinCharSet[0-9A-Fa-f]*(?:-H\d*)?$/i, '')
    .replace(/-(?:Identity-H|UniKS-UTF16-H|UniKS-UCS2-H|KSCms-UHC-H|Adobe-Korea1-H)$/i, '')
    .trim();
}

// The page writer's internal font alias ("UTF8…"), which names no face a reader knows.
export function isPageWriterAlias(name) {
  const bare = text(name).replace(/^[A-Z]{6}\+/, '');
  return bare.toLowerCase().startsWith('utf8') && bare.length > 4;
}

export function fontDisplayName(font) {
  const name = cleanFontName(font?.name);
  if (usable(name) && !isPageWriterAlias(name)) return name;
  const actual = cleanFontName(font?.actualName);
  if (usable(actual)) return actual;
  return name || actual || DOCUMENT_FONTS_TEXT.fallbackName;
}

export function fontStatusText(font) {
  const status = text(font?.status);
  if (status) return status;
  return STATUS_TEXT[font?.embedded] ?? STATUS_NONE;
}

// "embedded": the subset fonts, then the fully embedded ones; "missing": all others.
export function groupDocumentFonts(report) {
  const list = (value) => (Array.isArray(value) ? value : []);
  const other = list(report?.other);
  return {
    embedded: [...list(report?.subset), ...other.filter((f) => f?.embedded === 'full')],
    missing: other.filter((f) => f?.embedded !== 'full'),
  };
}

// The detail rows of one font: label and value, empty values left out; the actual face only
// when it says more than the display name.
export function fontDetailRows(font) {
  const display = fontDisplayName(font);
  const actual = cleanFontName(font?.actualName);
  const rows = [
    [DOCUMENT_FONTS_TEXT.type, text(font?.type)],
    [DOCUMENT_FONTS_TEXT.encoding, text(font?.encoding)],
    [DOCUMENT_FONTS_TEXT.actualName, usable(actual) && actual !== display ? actual : ''],
    [DOCUMENT_FONTS_TEXT.actualType, text(font?.actualType)],
  ];
  return rows.filter(([, value]) => value.trim() !== '');
}

function element(doc, tag, className, content) {
  const el = doc.createElement(tag);
  if (className) el.className = className;
  if (content !== undefined) el.textContent = content;
  return el;
}

function renderGroup(doc, title, fonts, emptyText) {
  const section = element(doc, 'section', 'document-font-group');
  section.append(element(doc, 'h3', '', `${title} ${fonts.length}`));
  if (fonts.length === 0) {
    section.append(element(doc, 'p', 'document-font-empty', emptyText));
    return section;
  }
  for (const font of fonts) {
    const item = element(doc, 'article', 'document-font-item');
    const heading = element(doc, 'h4');
    heading.append(
      element(doc, 'span', 'document-font-name', fontDisplayName(font)),
      ' ',
      element(doc, 'span', 'document-font-status', `(${fontStatusText(font)})`),
    );
    item.append(heading);
    for (const [label, value] of fontDetailRows(font)) {
      const row = element(doc, 'div', 'document-font-detail');
      row.append(element(doc, 'span', '', label), element(doc, 'span', '', value));
      item.append(row);
    }
    section.append(item);
  }
  return section;
}

// `pageCore`: the active tab (`activeSession()`); `ui`: showToast, errorText.
export function createDocumentFonts({ App, pageCore, ui, doc = globalThis.document }) {
  let opening = 0;

  async function openDocumentFontsDialog() {
    if ($('menuDocumentFonts')?.classList.contains('disabled')) return false;
    const items = pageCore.activeSession()?.items ?? [];
    if (items.length === 0) {
      ui.showToast(DOCUMENT_FONTS_TEXT.noDocument, 'info');
      return false;
    }
    const overlay = $(OVERLAY);
    const list = $('documentFontsList');
    if (!overlay || !list) return false;
    const summary = $('documentFontsSummary');
    const ticket = ++opening;
    overlay.hidden = false;
    list.textContent = DOCUMENT_FONTS_TEXT.loading;
    if (summary) summary.textContent = DOCUMENT_FONTS_TEXT.summary;
    try {
      const report = await App.ListDocumentFonts(toSavePayload(items));
      if (ticket !== opening) return false;
      const { embedded, missing } = groupDocumentFonts(report);
      const message = text(report?.message);
      if (summary) summary.textContent = message || DOCUMENT_FONTS_TEXT.counts(embedded.length, missing.length);
      list.replaceChildren(
        renderGroup(doc, DOCUMENT_FONTS_TEXT.embeddedTitle, embedded, DOCUMENT_FONTS_TEXT.embeddedEmpty),
        renderGroup(doc, DOCUMENT_FONTS_TEXT.missingTitle, missing, DOCUMENT_FONTS_TEXT.missingEmpty),
      );
      return true;
    } catch (err) {
      if (ticket === opening) list.textContent = DOCUMENT_FONTS_TEXT.failed(ui.errorText(err));
      return false;
    }
  }

  function closeDocumentFontsDialog() {
    const overlay = $(OVERLAY);
    if (overlay) overlay.hidden = true;
  }

  function wireDocumentFonts(registerEscapeCloser) {
    // The keyboard closes it only while it is shown.
    registerEscapeCloser?.(OVERLAY, closeDocumentFontsDialog);
    $('btnDocumentFontsCloseTop')?.addEventListener('click', closeDocumentFontsDialog);
    $('btnDocumentFontsClose')?.addEventListener('click', closeDocumentFontsDialog);
  }

  const isDocumentFontsDialogOpen = () => $(OVERLAY)?.hidden === false;

  return {
    openDocumentFontsDialog,
    closeDocumentFontsDialog,
    isDocumentFontsDialogOpen,
    wireDocumentFonts,
    commands: { documentFonts: () => openDocumentFontsDialog() },
  };
}
