// The bleed panel ("page-bleed-js"): its markup, its form and its apply, bound to the plug-in
// host that opened it. The plug-in's script shows the panel and hands its host over through
// `_pageBleedAttach` on the panel's root; finishing the panel calls the detach it got back.
//
// While the page offers no AI connection (hook openAIConnectionSettings), "AI 도련 생성" and
// "AI API 설정…" stay disabled and the method hint says why.
//
//   mountPageBleedPanel();                              // once, at boot
//   createPageBleedPanel({ ui, hooks });                // binds the root's attach function

import './page-bleed.css';

import { $, mountMarkup } from '../lib/dom.js';
import { BLEED_SIDES, bleedOptionsOf, bleedPanelView, chooseSizeMode, presetSides, restoreBleedSettings, toggleSide } from './bleed-rules.js';
import pageBleedMarkup from './page-bleed.html?raw';

export const BLEED_PANEL_ID = 'pageBleedOverlay';
export const BLEED_PANEL_TEXT = Object.freeze({
  aiUnavailable: 'AI 도련 생성은 AI 연결 설정 기능이 준비된 뒤 사용할 수 있습니다.',
  doneFull: 'AI 이미지 전체로 만들었습니다. 글자·로고를 포함해 원본과 비교하세요.',
  doneOverlay: 'AI 도련 생성을 마쳤습니다. 중앙 원고는 유지했습니다. 바깥 선·무늬와 색상이 자연스러운지 확인하세요.',
  done: '도련 확장을 마쳤습니다. 원래 내용과 바깥 가장자리를 확인하세요.',
});

const SIDE_IDS = Object.freeze({ left: 'bleedSideLeft', right: 'bleedSideRight', top: 'bleedSideTop', bottom: 'bleedSideBottom' });

export function mountPageBleedPanel(doc = document) {
  mountMarkup(pageBleedMarkup, doc);
}

const radioValue = (name) => document.querySelector(`input[name="${name}"]:checked`)?.value;
const setRadio = (name, value) => {
  for (const input of document.querySelectorAll(`input[name="${name}"]`)) input.checked = input.value === value;
};

// `ui`: showToast, errorText; `hooks`: the page's (collapseInspector, openAIConnectionSettings).
export function createPageBleedPanel({ ui, hooks }) {
  let host = null;
  let form = restoreBleedSettings();
  let busy = false;

  const root = () => $(BLEED_PANEL_ID);
  const aiAvailable = () => hooks.has('openAIConnectionSettings');

  function readForm() {
    const sides = BLEED_SIDES.filter((side) => $(SIDE_IDS[side])?.checked);
    return {
      ...form,
      scope: radioValue('pageBleedScope') ?? form.scope,
      parity: radioValue('pageBleedParity') ?? form.parity,
      sizeMode: radioValue('pageBleedSizeMode') ?? form.sizeMode,
      sides,
      bleedMM: $('inpPageBleedMM')?.value ?? form.bleedMM,
      targetWidthMM: $('inpPageBleedTargetW')?.value ?? form.targetWidthMM,
      targetHeightMM: $('inpPageBleedTargetH')?.value ?? form.targetHeightMM,
      method: $('selPageBleedMethod')?.value || form.method,
      aiProvider: $('selBleedAIProvider')?.value || form.aiProvider,
      aiComposition: $('selBleedAIComposition')?.value || form.aiComposition,
    };
  }

  function writeForm() {
    setRadio('pageBleedScope', form.scope);
    setRadio('pageBleedParity', form.parity);
    setRadio('pageBleedSizeMode', form.sizeMode);
    for (const side of BLEED_SIDES) {
      const box = $(SIDE_IDS[side]);
      if (box) box.checked = form.sides.includes(side);
    }
    const set = (id, value) => {
      const element = $(id);
      if (element) element.value = String(value);
    };
    set('inpPageBleedMM', form.bleedMM);
    set('inpPageBleedTargetW', form.targetWidthMM);
    set('inpPageBleedTargetH', form.targetHeightMM);
    if (form.method === 'ai' && !aiAvailable()) form = { ...form, method: 'stretch' };
    set('selPageBleedMethod', form.method);
    set('selBleedAIProvider', form.aiProvider);
    set('selBleedAIComposition', form.aiComposition);
  }

  function snapshot() {
    try {
      return host?.getPageSelection?.() ?? { pageCount: 0, pages: [] };
    } catch {
      return { pageCount: 0, pages: [] };
    }
  }

  function drawDiagram(diagram) {
    const paper = $('pageBleedPaper');
    const extension = $('pageBleedExtension');
    const label = $('pageBleedPaperSize');
    if (!paper || !extension || !label) return;
    if (!diagram) {
      label.textContent = '';
      return;
    }
    const width = diagram.widthPx;
    paper.style.width = `${width}px`;
    paper.style.height = `${width / diagram.aspect}px`;
    const out = (side) => (diagram.sides.includes(side) ? '-7px' : '0');
    extension.style.inset = `${out('top')} ${out('right')} ${out('bottom')} ${out('left')}`;
    label.textContent = diagram.label;
  }

  function recompute() {
    const element = root();
    if (!element || element.hidden) return;
    const view = bleedPanelView(form, snapshot());
    const ai = aiAvailable();
    const aiOption = $('selPageBleedMethod')?.querySelector('option[value="ai"]');
    if (aiOption) aiOption.disabled = !ai;
    const settings = $('btnBleedAPISettings');
    if (settings) settings.disabled = !ai || busy;
    $('pageBleedAIHelp').hidden = !view.showAI;
    $('bleedAICompositionHint').textContent = view.compositionHint;
    $('pageBleedMethodHint').textContent = ai ? view.methodHint : `${view.methodHint} ${BLEED_PANEL_TEXT.aiUnavailable}`;
    $('pageBleedTarget').hidden = !view.showTarget;
    $('pageBleedAmount').hidden = view.showTarget;
    $('pageBleedDirectionHint').textContent = view.directionHint;
    const summary = $('pageBleedSizeSummary');
    summary.replaceChildren(...view.summary.map((line) => Object.assign(document.createElement('div'), { textContent: line })));
    summary.classList.toggle('is-error', view.summaryError);
    drawDiagram(view.diagram);
    for (const id of ['btnPageBleedApply', 'btnPageBleedNewTab']) $(id).disabled = busy || !view.canApply;
  }

  function store() {
    host?.saveSettings?.(bleedOptionsOf(form, 'current', 0));
  }

  function changed(next) {
    if (busy) return;
    form = next;
    writeForm();
    store();
    recompute();
  }

  function setControlsDisabled(disabled) {
    const element = root();
    element?.setAttribute('aria-busy', disabled ? 'true' : 'false');
    for (const control of element?.querySelectorAll('input, select, button') ?? []) {
      if (disabled) control.disabled = true;
      else control.disabled = false;
    }
  }

  async function apply(destination) {
    if (busy || !host) return;
    const note = $('pageBleedResult');
    note.hidden = true;
    form = readForm();
    busy = true;
    setControlsDisabled(true);
    try {
      const options = bleedOptionsOf(form, destination, snapshot().activePage);
      const result = await host.applyPageBleed(options);
      if (!result?.ok) return;
      store();
      const done = form.method !== 'ai' ? BLEED_PANEL_TEXT.done : form.aiComposition === 'full' ? BLEED_PANEL_TEXT.doneFull : BLEED_PANEL_TEXT.doneOverlay;
      const lines = [result.message, result.processedCount > 0 ? done : ''].filter(Boolean);
      note.textContent = lines.join('\n');
      note.hidden = lines.length === 0;
    } catch (err) {
      const text = ui.errorText(err);
      note.textContent = text;
      note.hidden = false;
      ui.showToast(text, 'error');
    } finally {
      busy = false;
      setControlsDisabled(false);
      recompute();
    }
  }

  function attach(givenHost) {
    host = givenHost;
    form = restoreBleedSettings(host?.loadSettings?.() ?? {});
    $('pageBleedResult').hidden = true;
    writeForm();
    recompute();
    return () => {
      host = null;
    };
  }

  function wire() {
    const element = root();
    if (!element) return;
    element._pageBleedAttach = attach;
    element._pageBleedRefresh = recompute;
    element.addEventListener('change', (event) => {
      const target = event.target;
      if (busy || !(target instanceof HTMLElement)) return;
      const read = readForm();
      if (target.name === 'pageBleedSizeMode') {
        changed(chooseSizeMode(read, target.value));
        return;
      }
      const side = BLEED_SIDES.find((s) => SIDE_IDS[s] === target.id);
      if (side) {
        changed(toggleSide({ ...read, sides: form.sides, sizeMode: form.sizeMode }, side, target.checked));
        return;
      }
      changed(read);
    });
    element.addEventListener('input', (event) => {
      if (busy || event.target?.tagName !== 'INPUT' || event.target.type !== 'number') return;
      changed(readForm());
    });
    $('btnBleedAllSides')?.addEventListener('click', () => changed(presetSides(readForm(), 'all')));
    $('btnBleedFrontCover')?.addEventListener('click', () => changed(presetSides(readForm(), 'frontCover')));
    $('btnPageBleedHide')?.addEventListener('click', () => hooks.call('collapseInspector', {}));
    $('btnBleedAPISettings')?.addEventListener('click', () => hooks.call('openAIConnectionSettings'));
    $('btnPageBleedApply')?.addEventListener('click', () => apply('current'));
    $('btnPageBleedNewTab')?.addEventListener('click', () => apply('newTab'));
  }

  wire();
  return { recompute, attach, apply };
}
