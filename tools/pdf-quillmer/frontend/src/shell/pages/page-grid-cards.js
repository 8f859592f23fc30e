// The elements of the thumbnail grid: one card per entry (its picture box, position and
// effective size) and the welcome notes of an empty tab or workspace.

import { formatMM } from '../../lib/format.js';
import { effectiveSize, entryCaption } from '../../pages/page-entry.js';

export const GRID_TEXT = Object.freeze({
  noDocument: '열린 문서가 없습니다',
  noDocumentLines: ['PDF·그림을 여기에 드롭하면 파일명으로 새 탭이 열립니다.', '새 탭(+) 또는 Ctrl+T → 빈 문서 · PDF 추가 / Ctrl+O → 파일 열기'],
  emptyTab: '여기로 여러 PDF 파일을 드롭하세요',
  emptyTabLines: [
    '또는 상단의 PDF 추가 버튼을 사용하세요.',
    '같은 문서: 드래그=이동 · Ctrl+드래그=복사 · 다른 문서·창 밖: 드래그=복사/추출 · Ctrl+드래그=이동(원본 삭제)',
  ],
  dragHint: '창 밖으로 드래그하면 선택 페이지를 PDF로 저장합니다. Ctrl을 누른 채 놓으면 저장 뒤 원본 페이지를 삭제할지 물어봅니다.',
  editsShown: '편집 결과를 썸네일에 표시합니다.',
  editsHidden: '원본 상태로 썸네일을 표시합니다.',
  nothingToRefresh: '다시 만들 편집 페이지가 없습니다.',
  refreshing: (n) => `변경된 ${n}페이지의 썸네일을 다시 만듭니다.`,
});

// The entry's caption ("{name} - {n}페이지" or "빈 페이지"), then the drag hint on a second line.
export function cardTooltip(entry) {
  return `${entryCaption(entry)}\n${GRID_TEXT.dragHint}`;
}

export const canvasOfCard = (card) => card?.querySelector('.page-thumb canvas') ?? null;

// A card for `entry` at 1-based `position`; its canvas is 1 × 1 until a picture is drawn.
export function makeCard(doc, entry, position, flags = {}) {
  const card = doc.createElement('div');
  card.draggable = true;
  card.tabIndex = -1;
  card.setAttribute('role', 'option');
  const thumb = doc.createElement('div');
  const label = doc.createElement('div');
  label.className = 'page-label';
  const number = doc.createElement('span');
  number.className = 'page-number';
  const sizeText = doc.createElement('span');
  sizeText.className = 'page-size';
  label.append(number, sizeText);
  card.append(thumb, label);
  return bindCard(doc, card, entry, position, flags);
}

// Makes a card show another entry (a card taken back from the page is used again): every mark of
// the old one goes. The canvas stays, emptied: making one per card shown would leave thousands
// of dead canvases (each with its drawing context) for the collector while the grid is scrolled,
// and collecting them stalls frames. Work drawn or queued for the old entry must not reach it:
// the grid ties each canvas to the entry it shows.
export function bindCard(doc, card, entry, position, { selected = false, dragging = false, grayscale = false } = {}) {
  card.className = 'page-card';
  card.classList.toggle('selected', selected);
  card.classList.toggle('dragging', dragging);
  card.dataset.id = entry.id;
  card.setAttribute('aria-selected', String(selected));
  card.title = cardTooltip(entry);
  const [thumb, label] = card.children;
  thumb.className = 'page-thumb';
  thumb.classList.toggle('is-grayscale', grayscale);
  const old = thumb.firstElementChild;
  if (old?.tagName === 'CANVAS' && thumb.childElementCount === 1) emptyCanvas(old);
  else thumb.replaceChildren(emptyCanvas(doc.createElement('canvas')));
  const [number, sizeText] = label.children;
  number.textContent = String(position);
  const size = effectiveSize(entry);
  sizeText.textContent = `${formatMM(size.widthMM)} × ${formatMM(size.heightMM)}`;
  return card;
}

// A canvas that shows nothing: 1 × 1, without the marks and display size of a drawn picture.
function emptyCanvas(canvas) {
  // Sizing a canvas drops its pixels and resets its context: not twice for one that went back
  // with its card already.
  if (canvas.width !== 1) canvas.width = 1;
  if (canvas.height !== 1) canvas.height = 1;
  for (const mark of ['thumbnailReady', 'thumbnailKey', 'baseWidth', 'baseHeight']) delete canvas.dataset[mark];
  canvas.style.removeProperty('width');
  canvas.style.removeProperty('height');
  return canvas;
}

// A card kept for another position (a drag's source coming back into view) shows that one.
export function setCardPosition(card, position) {
  const number = card.querySelector('.page-number');
  if (number && number.textContent !== String(position)) number.textContent = String(position);
}

export function emptyNote(doc, title, lines) {
  const note = doc.createElement('div');
  note.className = 'page-grid-empty';
  const head = doc.createElement('p');
  head.className = 'page-grid-empty-title';
  head.textContent = title;
  note.append(head);
  for (const line of lines) {
    const p = doc.createElement('p');
    p.className = 'page-grid-empty-line';
    p.textContent = line;
    note.append(p);
  }
  return note;
}
