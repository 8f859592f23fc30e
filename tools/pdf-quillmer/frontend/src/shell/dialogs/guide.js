// Guide cards: eight cards on what the program does and where to find it. The file-order card
// animates a copy of the file-order dialog whose duplex align flips on and off, so the blank
// pages it adds can be seen.

import { $, isOpen, mountMarkup, nextFrame } from '../../lib/dom.js';
import { MAKER } from './about-maker.js';
import { openMakerPage } from './about.js';
import { GUIDE_CARDS, GUIDE_DUPLEX_FLIP_MS, GUIDE_SAMPLE_FILES } from './guide-cards.js';
import guideCardsMarkup from './guide.html?raw';

// The guide cards, mounted once at boot before anything looks its elements up.
export function mountGuideCards(doc = document) {
  mountMarkup(guideCardsMarkup, doc);
}

let shownIndex = 0;
let resolveOpen = null;
let openPromise = null;
let flipTimer = null;
let duplexOn = true;

export const isGuideCardsOpen = () => isOpen('promotionOverlay');

// "파일 › PDF 추가" → chip with the parts separated by "›", the command part marked.
function menuChip(path) {
  const chip = document.createElement('span');
  chip.className = 'promotion-menu-chip';
  const parts = path.split('›').map((p) => p.trim());
  parts.forEach((part, index) => {
    if (index > 0) {
      const separator = document.createElement('span');
      separator.className = 'promotion-menu-separator';
      separator.textContent = '›';
      chip.append(separator);
    }
    const label = document.createElement(index === parts.length - 1 ? 'strong' : 'span');
    label.className = index === parts.length - 1 ? 'promotion-menu-command' : 'promotion-menu-part';
    label.textContent = part;
    chip.append(label);
  });
  return chip;
}

export function sampleFileLabel(pages, duplex) {
  return duplex && pages % 2 === 1 ? `${pages}p + 빈쪽` : `${pages}p`;
}

function renderFileOrderPreview(host) {
  const head = document.createElement('div');
  head.className = 'promotion-file-order-head';
  const label = document.createElement('label');
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.id = 'chkPromotionDuplexAlign';
  box.tabIndex = -1;
  // A picture of the option, not the option: clicking it changes nothing.
  box.addEventListener('click', (event) => event.preventDefault());
  label.append(box, ' 양면 맞춤');
  head.append(label);

  const list = document.createElement('ol');
  list.className = 'promotion-file-order-list';
  GUIDE_SAMPLE_FILES.forEach((file, index) => {
    const row = document.createElement('li');
    row.className = 'promotion-file-row';
    row.dataset.pages = String(file.pages);
    const name = document.createElement('span');
    name.className = 'promotion-file-name';
    name.textContent = file.name;
    const pages = document.createElement('span');
    pages.className = 'promotion-file-pages';
    const buttons = [
      ['▲', index === 0],
      ['▼', index === GUIDE_SAMPLE_FILES.length - 1],
      ['−', false],
    ].map(([text, disabled]) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'promotion-file-button';
      button.textContent = text;
      button.disabled = disabled;
      button.tabIndex = -1;
      return button;
    });
    row.append(name, pages, ...buttons);
    list.append(row);
  });
  host.replaceChildren(head, list);
}

function applyDuplexToPreview() {
  const box = $('chkPromotionDuplexAlign');
  if (box) box.checked = duplexOn;
  for (const row of document.querySelectorAll('#promotionFileOrderPreview .promotion-file-row')) {
    const pages = Number(row.dataset.pages);
    row.classList.toggle('is-odd', duplexOn && pages % 2 === 1);
    row.querySelector('.promotion-file-pages').textContent = sampleFileLabel(pages, duplexOn);
  }
}

function stopAnimation() {
  clearInterval(flipTimer);
  flipTimer = null;
}

function startAnimation() {
  stopAnimation();
  duplexOn = true;
  applyDuplexToPreview();
  flipTimer = setInterval(() => {
    duplexOn = !duplexOn;
    applyDuplexToPreview();
  }, GUIDE_DUPLEX_FLIP_MS);
}

function showCard(index) {
  stopAnimation();
  shownIndex = Math.min(GUIDE_CARDS.length - 1, Math.max(0, index));
  const card = GUIDE_CARDS[shownIndex];
  $('promotionMessage').textContent = card.message;
  $('promotionDescription').textContent = card.description;

  const menus = $('promotionMenus');
  menus.replaceChildren(...card.menus.map(menuChip));
  menus.hidden = card.menus.length === 0;

  $('promotionPageIndicator').textContent = `${shownIndex + 1} / ${GUIDE_CARDS.length}`;
  $('btnPromotionPrevious').disabled = shownIndex === 0;
  $('btnPromotionNext').disabled = shownIndex === GUIDE_CARDS.length - 1;

  $('promotionLinkRow').hidden = !card.link;
  $('promotionHomepage').textContent = `타르벡스소프트 홈페이지 · ${MAKER.homepage}`;
  $('promotionHomepage').href = card.url ?? MAKER.homepage;
  $('promotionContact').hidden = !card.link;
  $('promotionContact').textContent = MAKER.advertisingContact;

  const preview = $('promotionFileOrderPreview');
  preview.hidden = !card.fileOrderPreview;
  if (card.fileOrderPreview) {
    renderFileOrderPreview(preview);
    startAnimation();
  } else {
    preview.replaceChildren();
  }
}

// Resolves when the cards are closed.
export function showGuideCards() {
  if (isGuideCardsOpen()) return openPromise;
  openPromise = new Promise((resolve) => {
    resolveOpen = resolve;
  });
  $('promotionTitle').textContent = '타르벡스PDF 안내';
  $('promotionSubtitle').textContent = '프로그램 및 홈페이지 안내';
  showCard(0);
  $('promotionOverlay').hidden = false;
  const close = $('btnPromotionClose');
  close.disabled = false;
  nextFrame(() => close.focus());
  return openPromise;
}

export function closeGuideCards() {
  stopAnimation();
  const overlay = $('promotionOverlay');
  if (overlay) overlay.hidden = true;
  const resolve = resolveOpen;
  resolveOpen = null;
  openPromise = null;
  resolve?.();
}

export function wireGuideCards() {
  $('btnPromotionClose')?.addEventListener('click', closeGuideCards);
  $('btnPromotionPrevious')?.addEventListener('click', () => showCard(shownIndex - 1));
  $('btnPromotionNext')?.addEventListener('click', () => showCard(shownIndex + 1));
  $('promotionHomepage')?.addEventListener('click', (event) => {
    event.preventDefault();
    openMakerPage(GUIDE_CARDS[shownIndex].url ?? MAKER.homepage);
  });
}
