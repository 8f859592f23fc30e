// The object properties panel ("개체 속성", `objectRotateOverlay`): while the object tool is on it
// shows the selection's union box in millimetres from the page's top-left and its rotation, and
// applies typed values through the tool's resize and rotate requests, in that order, each only
// when it changes something. A layer chosen in its layer select is applied first, by the layer
// views' object layer choice (a later part, reached through OBJECT_PROPERTIES_HOOKS).
//
// `env`: tool (object-select.js: its `view` and requests), hooks (openInspector, closeInspector,
// collapseInspector, registerInspectorCloser, objectLayerChoice), ui {showToast}, doc.

import markup from './object-properties.html?raw';

import { mountMarkup } from '../lib/dom.js';
import { effectiveSize } from '../pages/page-entry.js';
import { PROPERTIES_TEXT, boundsToMM, fieldMM, keptAspectSide, mmToBounds, parseRotateAngle } from './object-properties-rules.js';
import { wrapDegrees } from './object-select-rules.js';
import { optional } from '../pages/page-hooks.js';

// {selectionChanged(), syncBusy(), applyIfChanged() → null | {ok}} of the layer views.
export const OBJECT_PROPERTIES_HOOKS = Object.freeze({
  objectLayerChoice: optional('no layer views: the layer select holds only "레이어 없음"'),
});

export const PANEL_ID = 'objectRotateOverlay';

const TYPE_LABELS = Object.freeze({ image: '이미지', text: '글자', path: '도형', form: '그룹' });
const FIELDS = ['inpObjectX', 'inpObjectY', 'inpObjectWidth', 'inpObjectHeight', 'inpObjectRotateAngle'];

export const PANEL_TEXT = Object.freeze({
  noSelection: '선택 없음',
  pick: '수정할 개체를 선택하세요.',
  hintNone: '미리보기에서 개체를 선택하세요.',
  hint: (n) => `${n}개 선택 · 위치·크기는 화면의 선택 상자 기준입니다. 적용 (Alt+A) 또는 입력칸에서 Enter를 누르세요.`,
  angleMixed: '추가 회전 (도)',
  angle: '회전 (도)',
  angleHintMixed: '여러 회전값이 섞여 있어 입력한 각도만큼 전체 선택을 더 돌립니다. Shift+회전 드래그: 15도 간격.',
  angleHint: '현재 회전값을 수정합니다. + 시계 · − 반시계. 코너 바깥 드래그로 회전 · Shift: 15도 간격.',
  failed: '개체 속성 적용 실패: ',
});

export function mountObjectProperties(doc = document) {
  mountMarkup(markup, doc);
}

export function createObjectProperties({ tool, hooks, ui, doc = globalThis.document }) {
  const $ = (id) => doc.getElementById(id);
  const view = tool.view;
  let shownKey = null;
  let closerRegistered = false;

  const panel = () => $(PANEL_ID);
  const isOpen = () => Boolean(panel() && !panel().hidden);

  function open() {
    const p = panel();
    if (!p || !view.isOn()) return;
    if (!closerRegistered) {
      // Another panel opening ends the tool, and with it this panel.
      hooks.call('registerInspectorCloser', PANEL_ID, () => tool.setObjectSelectMode(false));
      closerRegistered = true;
    }
    if (p.hidden) {
      hooks.call('openInspector', PANEL_ID);
      p.hidden = false;
    }
    shownKey = null;
    refresh();
  }

  function close({ keepWorkspace = false } = {}) {
    const p = panel();
    if (!p || p.hidden) return;
    p.hidden = true;
    if (!keepWorkspace) hooks.call('closeInspector', PANEL_ID);
  }

  function sync() {
    if (!view.isOn()) close();
    else if (!isOpen()) open();
  }

  const sizeNow = () => effectiveSize(view.entry());

  // The angle the field shows: the common rotation plus a running turn; with mixed rotations
  // the running turn alone.
  function shownAngle() {
    const common = view.commonRotation();
    return (common ?? 0) + view.rotatePreviewDegrees();
  }

  const mixed = () => view.selected().length > 1 && view.commonRotation() === null;

  function setField(id, value, force) {
    const input = $(id);
    if (!input) return;
    if (!force && doc.activeElement === input) return;
    input.value = value;
  }

  function refresh() {
    if (!isOpen()) return;
    const selected = view.selected();
    const n = selected.length;
    const busy = view.isBusy();
    const key = view.selectionKey();
    const changed = key !== shownKey;
    shownKey = key;
    $('objectRotateCount').textContent = String(n);
    $('btnObjectRotateApply').disabled = n === 0 || busy;
    for (const id of FIELDS) $(id).disabled = n === 0 || busy;
    const box = view.unionBox();
    if (n === 0 || !box) {
      for (const id of FIELDS) setField(id, '', true);
    } else {
      const mm = boundsToMM(box, sizeNow());
      setField('inpObjectX', fieldMM(mm.x), changed);
      setField('inpObjectY', fieldMM(mm.y), changed);
      setField('inpObjectWidth', fieldMM(mm.width), changed);
      setField('inpObjectHeight', fieldMM(mm.height), changed);
      setField('inpObjectRotateAngle', shownAngle().toFixed(1), changed);
    }
    $('objectRotateAngleLabel').textContent = mixed() ? PANEL_TEXT.angleMixed : PANEL_TEXT.angle;
    $('objectPropertiesAngleHint').textContent = mixed() ? PANEL_TEXT.angleHintMixed : PANEL_TEXT.angleHint;
    const types = [...new Set(selected.map((o) => TYPE_LABELS[o.type] ?? o.type))];
    $('objectPropertiesType').textContent = types.length > 0 ? types.join(' · ') : PANEL_TEXT.noSelection;
    $('objectRotateHint').textContent = n > 0 ? PANEL_TEXT.hint(n) : PANEL_TEXT.hintNone;
    const layerChoice = hooks.get('objectLayerChoice');
    if (changed) {
      const layer = $('selObjectLayer');
      layer.disabled = true;
      layer.dataset.ready = '0';
      layerChoice?.selectionChanged();
    } else {
      layerChoice?.syncBusy();
    }
  }

  // Typing one side with the aspect kept sets the other.
  function keepAspect(typedId) {
    if (!$('chkObjectKeepAspect')?.checked) return;
    const box = view.unionBox();
    if (!box) return;
    const mm = boundsToMM(box, sizeNow());
    const widthTyped = typedId === 'inpObjectWidth';
    const other = widthTyped ? keptAspectSide($(typedId).value, mm.width, mm.height) : keptAspectSide($(typedId).value, mm.height, mm.width);
    if (other !== null) $(widthTyped ? 'inpObjectHeight' : 'inpObjectWidth').value = String(other);
  }

  async function applyObjectProperties() {
    try {
      if (view.selected().length === 0) {
        ui.showToast(PANEL_TEXT.pick, 'info');
        return { ok: false };
      }
      const size = sizeNow();
      const typed = mmToBounds(
        { x: $('inpObjectX').value, y: $('inpObjectY').value, width: $('inpObjectWidth').value, height: $('inpObjectHeight').value },
        size,
      );
      if (typed.error) {
        ui.showToast(typed.error, 'error');
        return { ok: false };
      }
      const angleText = $('inpObjectRotateAngle').value;
      const angleValue = Number(angleText);
      if (String(angleText).trim() === '' || !Number.isFinite(angleValue) || Math.abs(angleValue) > 36000) {
        ui.showToast(PROPERTIES_TEXT.angleRange, 'error');
        return { ok: false };
      }
      const key = view.selectionKey();
      const layerChoice = hooks.get('objectLayerChoice');
      const layerMove = layerChoice ? await layerChoice.applyIfChanged() : null;
      if (layerMove && !layerMove.ok) return { ok: false };
      if (view.selectionKey() !== key) return { ok: false };
      const hadCommon = view.commonRotation() !== null;
      await tool.waitForObjectEdits();
      if (view.selectionKey() !== key) return { ok: false };
      const before = view.unionBox();
      // The fields show three decimals: a box typed back as shown is the box as it is.
      const shown = before ? boundsToMM(before, size) : null;
      const typedMM = ['inpObjectX', 'inpObjectY', 'inpObjectWidth', 'inpObjectHeight'].map((id) => Number($(id).value));
      const unchanged = shown && [shown.x, shown.y, shown.width, shown.height].every((v, i) => Math.abs(v - typedMM[i]) <= 0.0005 + 1e-9);
      if (before && !unchanged) {
        const resized = await tool.resizeSelectedObjects(before, typed.rect);
        if (!resized.ok) return { ok: false };
      }
      const common = hadCommon ? (view.commonRotation() ?? 0) : 0;
      const turn = wrapDegrees(angleValue - common);
      if (Math.abs(turn) >= 0.1) {
        const rotated = await tool.rotateSelectedObjects(turn);
        if (!rotated.ok) return { ok: false };
      }
      shownKey = null;
      refresh();
      return { ok: true };
    } catch (err) {
      ui.showToast(`${PANEL_TEXT.failed}${err?.message ?? err}`, 'error');
      return { ok: false };
    }
  }

  function wireObjectProperties() {
    $('btnObjectRotateCloseTop')?.addEventListener('click', () => hooks.call('collapseInspector', { close: false }));
    $('btnObjectRotateApply')?.addEventListener('click', () => applyObjectProperties());
    for (const id of FIELDS) {
      $(id)?.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter') return;
        event.preventDefault();
        applyObjectProperties();
      });
    }
    for (const id of ['inpObjectWidth', 'inpObjectHeight']) $(id)?.addEventListener('input', () => keepAspect(id));
  }

  return {
    open,
    close,
    sync,
    refresh,
    applyObjectProperties,
    wireObjectProperties,
    parseRotateAngle,
    // Alt+A applies while the panel is open.
    applyIfOpen: () => {
      if (!isOpen()) return false;
      applyObjectProperties();
      return true;
    },
  };
}
