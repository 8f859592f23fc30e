// The page-rotation panel ("page-rotate-js"): its markup, its form and its applies, bound to
// the plug-in host that opened it. The plug-in's script shows the panel and hands its host
// over through `_pageRotateAttach` on the panel's root; finishing calls the detach it got back.

import { $, mountMarkup } from '../lib/dom.js';
import { readRotationAngle } from './transform-rules.js';
import pageRotateMarkup from './page-rotate.html?raw';

export const ROTATE_ID = 'pageRotateOverlay';
export const ROTATE_TEXT = Object.freeze({
  previewStart: '미리보기를 누르면 현재 페이지가 입력한 각도로 어떻게 보이는지 확인할 수 있습니다.',
  hintStart: '적용하면 지금 보고 있는 문서에 바로 반영됩니다.',
  previewing: '미리보기를 만드는 중…',
  previewDone: '현재 페이지 미리보기입니다. 적용하면 문서에 반영됩니다.',
  applied: '적용했습니다. 각도를 바꿔 이어서 회전할 수 있습니다.',
  done: (n) => `${n}페이지를 회전했습니다. 이 창은 열린 채로 둡니다.`,
});

export function mountPageRotatePanel(doc = document) {
  mountMarkup(pageRotateMarkup, doc);
}

const checkedValue = (name) => document.querySelector(`input[name="${name}"]:checked`)?.value;
const setRadio = (name, value) => {
  for (const input of document.querySelectorAll(`input[name="${name}"]`)) input.checked = input.value === value;
};

// The stored settings as the form shows them.
export function restoreRotateSettings(stored, selectedCount) {
  const s = stored && typeof stored === 'object' ? stored : {};
  return {
    scope: ['current', 'selected', 'all'].includes(s.scope) ? s.scope : selectedCount > 0 ? 'selected' : 'current',
    parity: s.parity === 'odd' || s.parity === 'even' ? s.parity : 'all',
    canvasMode: s.canvasMode === 'keep' || s.canvasMode === 'fit' ? s.canvasMode : 'expand',
    angleDegrees: s.angleDegrees ?? null,
  };
}

export function createPageRotatePanel({ ui }) {
  let host = null;
  let busy = false;
  const root = () => $(ROTATE_ID);

  function setBusy(on) {
    busy = on;
    const element = root();
    element?.setAttribute('aria-busy', on ? 'true' : 'false');
    for (const control of element?.querySelectorAll('input, button') ?? []) {
      if (control.id === 'btnPageRotateClose') continue;
      control.disabled = on;
    }
  }

  const hint = (text) => {
    $('pageRotateHint').textContent = text;
  };
  const previewText = (text) => {
    $('pageRotatePreview').replaceChildren(Object.assign(document.createElement('p'), { textContent: text }));
  };

  function readOptions() {
    const text = $('inpPageRotateAngle').value;
    const angle = readRotationAngle(text);
    const scope = checkedValue('pageRotateScope') ?? 'selected';
    const snapshot = host.getPageSelection();
    return {
      form: {
        angleDegrees: String(text).trim(),
        scope,
        parity: checkedValue('pageRotateParity') ?? 'all',
        canvasMode: checkedValue('pageRotateCanvas') ?? 'expand',
      },
      options: {
        angleDegrees: angle,
        parity: checkedValue('pageRotateParity') ?? 'all',
        canvasMode: checkedValue('pageRotateCanvas') ?? 'expand',
        scaleX: 1,
        scaleY: 1,
        offsetXMM: 0,
        offsetYMM: 0,
        ...(scope === 'current' ? { pageNumbers: [snapshot.activePage || 1] } : { scope }),
      },
      activePage: snapshot.activePage || 1,
    };
  }

  // The form read, or null after its refusal was shown.
  function readOrReport() {
    try {
      return readOptions();
    } catch (err) {
      ui.showToast(ui.errorText(err), 'error');
      hint(ui.errorText(err));
      return null;
    }
  }

  async function preview() {
    if (busy || !host?.renderPagePreview) return;
    const read = readOrReport();
    if (!read) return;
    setBusy(true);
    hint(ROTATE_TEXT.previewing);
    try {
      const result = await host.renderPagePreview({
        pageNumber: read.activePage,
        angleDegrees: read.options.angleDegrees,
        canvasMode: read.options.canvasMode,
        scaleX: 1,
        scaleY: 1,
      });
      const image = Object.assign(document.createElement('img'), { src: result.dataUrl, alt: '' });
      $('pageRotatePreview').replaceChildren(image);
      hint(ROTATE_TEXT.previewDone);
    } catch (err) {
      ui.showToast(ui.errorText(err), 'error');
      hint(ui.errorText(err));
    } finally {
      setBusy(false);
    }
  }

  async function apply() {
    if (busy || !host) return;
    const read = readOrReport();
    if (!read) return;
    setBusy(true);
    try {
      const result = await host.applyPageRotation(read.options);
      if (!result?.ok) {
        if (result?.error) hint(result.error);
        return;
      }
      host.saveSettings?.(read.form);
      previewText(ROTATE_TEXT.applied);
      hint(ROTATE_TEXT.done(result.count));
    } catch (err) {
      hint(ui.errorText(err));
    } finally {
      setBusy(false);
    }
  }

  function attach(givenHost) {
    host = givenHost;
    const snapshot = host.getPageSelection();
    const form = restoreRotateSettings(host.loadSettings?.(), snapshot.selectedCount);
    setRadio('pageRotateScope', form.scope);
    setRadio('pageRotateParity', form.parity);
    setRadio('pageRotateCanvas', form.canvasMode);
    if (form.angleDegrees !== null) $('inpPageRotateAngle').value = String(form.angleDegrees);
    $('btnPageRotatePreview').hidden = typeof host.renderPagePreview !== 'function';
    previewText(ROTATE_TEXT.previewStart);
    hint(ROTATE_TEXT.hintStart);
    const input = $('inpPageRotateAngle');
    input.focus();
    input.select?.();
    return () => {
      host = null;
    };
  }

  // The wheel over the focused angle input turns it by one degree a notch.
  function onWheel(event) {
    const input = event.currentTarget;
    if (busy || document.activeElement !== input || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    const text = String(input.value).trim();
    const decimals = Math.min(4, (text.split('.')[1] ?? '').length);
    const next = Math.min(36000, Math.max(-36000, (Number(text) || 0) + (event.deltaY < 0 ? 1 : -1)));
    input.value = next.toFixed(decimals);
  }

  function wire() {
    const element = root();
    if (!element) return;
    element._pageRotateAttach = attach;
    for (const button of element.querySelectorAll('[data-page-rotate-preset]')) {
      button.addEventListener('click', () => {
        if (!busy) $('inpPageRotateAngle').value = button.dataset.pageRotatePreset;
      });
    }
    $('inpPageRotateAngle').addEventListener('wheel', onWheel, { passive: false });
    $('btnPageRotatePreview').addEventListener('click', preview);
    $('btnPageRotateApply').addEventListener('click', apply);
    const finish = () => {
      if (!busy) element._pageRotateFinish?.();
    };
    $('btnPageRotateCancel').addEventListener('click', finish);
    $('btnPageRotateClose').addEventListener('click', finish);
  }

  wire();
  return { attach, apply, preview };
}
