// The page's two layer views, both about the file of the current page: the pop-up under
// `btnLayers` (a check box per layer that applies at once) and the layer editor, docked as the
// inspector panel `layerPanel` (add, rename, reorder, and moving everything painted in chosen
// colours onto a layer). Every change goes through the operations' frame (layer-operations.js)
// and comes back as a new working file; the lists are read again from the file whenever a view
// opens, an operation ends, or a redraw finds that the current page's file changed.
//
//   mountLayerPanels();                         // once, at boot
//   const panels = createLayerPanels({ ops, pageCore, hooks, ui, objectSelection });
//   panels.wire(registerEscapeCloser);          // when the controls are wired
//
// `ops`: layer-operations.js; `pageCore`: activeSession, selectedItem, prepareObjectEdits;
// `hooks`: beforeDialogOpen, openInspector, closeInspector, registerInspectorCloser;
// `ui`: showToast, errorText; `objectSelection()`: the objects selected with the object tool.

import './layers.css';

import { toSavePayload } from '../pages/save-payload.js';
import { mountMarkup } from '../lib/dom.js';
import { pageTargets } from '../pages/page-targets.js';
import markup from './layer-panel.html?raw';
import { PartialLayerChange } from './layer-operations.js';
import {
  LAYER_OPERATIONS,
  LAYER_TEXT,
  groupTargetsByFile,
  keptPaints,
  layerRowIndentPx,
  layerRowLabel,
  layerRows,
  listedRows,
  nextLayerName,
  paintsHint,
  popupPosition,
  shortFileName,
  targetOptions,
  typedColorKey,
} from './layer-rules.js';

export const POPUP_ID = 'layerTogglePanel';
export const EDITOR_ID = 'layerPanel';

const COLOR_FIELDS = Object.freeze({
  rgb: ['layerColorR', 'layerColorG', 'layerColorB'],
  cmyk: ['layerColorC', 'layerColorM', 'layerColorY', 'layerColorK'],
  gray: ['layerColorGray'],
});
const SPACE_BOXES = Object.freeze({ rgb: 'layerRgbFields', cmyk: 'layerCmykFields', gray: 'layerGrayFields' });
const RENAME_MAX = 80;

export function mountLayerPanels(doc = document) {
  mountMarkup(markup, doc);
}

const objectRefOf = (o) => ({
  index: typeof o?.index === 'number' && Number.isFinite(o.index) ? o.index : 0,
  type: typeof o?.type === 'string' ? o.type : '',
  path: Array.isArray(o?.path) ? o.path.filter((n) => typeof n === 'number') : [],
});

export function createLayerPanels({ ops, pageCore, hooks, ui, objectSelection = () => [], doc = globalThis.document }) {
  const $ = (id) => doc.getElementById(id);
  const win = doc.defaultView ?? globalThis;

  let layerPanelFilePath = '';
  let currentLayerList = [];
  let selectedObjectPaints = [];
  let refreshSeq = 0;
  let openSeq = 0;

  const isShownId = (id) => Boolean($(id)) && !$(id).hidden;
  const popupOpen = () => isShownId(POPUP_ID);
  const editorOpen = () => isShownId(EDITOR_ID);

  function targetEntry() {
    const entry = pageCore.selectedItem();
    return entry && !entry.isBlank && entry.filePath ? entry : null;
  }
  const targetFile = () => targetEntry()?.filePath ?? '';

  const liveOnFile = (session, file) => (session?.items ?? []).some((e) => e.objectEditLive && e.filePath === file);

  function radioValue(name) {
    return doc.querySelector(`input[name="${name}"]:checked`)?.value ?? '';
  }
  function checkRadio(name, value) {
    const box = doc.querySelector(`input[name="${name}"][value="${value}"]`);
    if (box) box.checked = true;
  }

  // ---- drawing ----

  function message(text) {
    const p = doc.createElement('p');
    p.className = 'layer-panel-empty';
    p.textContent = text;
    return p;
  }

  function showListMessage(id, text) {
    $(id)?.replaceChildren(message(text));
  }

  function rowElement(row) {
    const el = doc.createElement('div');
    el.className = 'layer-row';
    if (row.header) el.classList.add('is-header');
    el.style.paddingLeft = `${layerRowIndentPx(row.depth)}px`;
    return el;
  }

  function nameElement(row) {
    const name = doc.createElement('span');
    name.className = 'layer-name';
    name.textContent = layerRowLabel(row);
    return name;
  }

  function drawToggleList() {
    const list = $('layerToggleList');
    if (!list || !popupOpen()) return;
    const rows = listedRows(currentLayerList);
    if (rows.length === 0) {
      list.replaceChildren(message(LAYER_TEXT.noToggleRows));
      return;
    }
    list.replaceChildren(
      ...rows.map((row) => {
        const el = rowElement(row);
        if (row.header) {
          el.append(nameElement(row));
          return el;
        }
        const label = doc.createElement('label');
        label.className = 'layer-toggle-label';
        const box = doc.createElement('input');
        box.type = 'checkbox';
        box.checked = Boolean(row.visible);
        box.dataset.layerId = String(row.id ?? '');
        box.disabled = Boolean(row.locked) || ops.isBusy();
        if (row.locked) {
          el.classList.add('is-locked');
          el.title = LAYER_TEXT.locked;
          box.dataset.locked = '1';
        }
        box.addEventListener('change', () => applyVisibility());
        label.append(box, nameElement(row));
        el.append(label);
        return el;
      }),
    );
  }

  function orderButton(label, aria, disabled, onClick) {
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'button';
    button.textContent = label;
    button.setAttribute('aria-label', aria);
    button.title = aria;
    button.disabled = disabled || ops.isBusy();
    button.addEventListener('click', onClick);
    return button;
  }

  function drawEditorList() {
    const list = $('layerEditorList');
    if (!list || !editorOpen()) return;
    const layers = layerRows(currentLayerList);
    if (layers.length === 0) {
      list.replaceChildren(message(LAYER_TEXT.noEditorRows));
      fillTargets([]);
      return;
    }
    list.replaceChildren(
      ...layers.map((row, i) => {
        const el = rowElement(row);
        const name = nameElement(row);
        name.title = LAYER_TEXT.renameTitle;
        name.addEventListener('dblclick', () => startRename(row, name));
        const buttons = doc.createElement('div');
        buttons.className = 'layer-order-buttons';
        buttons.append(
          orderButton('↑', LAYER_TEXT.up, i === 0, () => reorder(row.id, -1)),
          orderButton('↓', LAYER_TEXT.down, i === layers.length - 1, () => reorder(row.id, 1)),
          orderButton(LAYER_TEXT.rename, LAYER_TEXT.rename, false, () => startRename(row, name)),
        );
        el.append(name, buttons);
        return el;
      }),
    );
    fillTargets(currentLayerList);
  }

  function fillTargets(rows) {
    const select = $('layerMoveTarget');
    if (!select) return;
    const previous = select.value;
    const options = targetOptions(rows);
    select.replaceChildren(
      ...options.map(({ value, text }) => {
        const option = doc.createElement('option');
        option.value = value;
        option.textContent = text;
        return option;
      }),
    );
    if (options.some((o) => o.value === previous)) select.value = previous;
  }

  function chooseTarget(name) {
    const select = $('layerMoveTarget');
    if (select && [...select.options].some((o) => o.value === name)) select.value = name;
  }

  // ---- the pop-up ----

  function placePopup() {
    const popup = $(POPUP_ID);
    const button = $('btnLayers');
    if (!popup || popup.hidden || !button) return;
    const { left, top } = popupPosition({
      button: button.getBoundingClientRect(),
      width: popup.offsetWidth,
      height: popup.offsetHeight,
      windowWidth: win.innerWidth,
      windowHeight: win.innerHeight,
    });
    popup.style.left = `${left}px`;
    popup.style.top = `${top}px`;
  }

  function setPopupPressed(open) {
    const button = $('btnLayers');
    button?.setAttribute('aria-expanded', String(open));
    button?.setAttribute('aria-pressed', String(open));
  }

  function openPopup() {
    const popup = $(POPUP_ID);
    if (!popup) return;
    popup.hidden = false;
    setPopupPressed(true);
    placePopup();
    layerPanelFilePath = '';
    return refreshLayerLists();
  }

  function closePopup() {
    const popup = $(POPUP_ID);
    if (!popup) return;
    popup.hidden = true;
    setPopupPressed(false);
  }

  const togglePopup = () => (popupOpen() ? closePopup() : openPopup());

  // ---- reading the lists ----

  async function refreshLayerLists() {
    const file = targetFile();
    layerPanelFilePath = file;
    const ticket = ++refreshSeq;
    if (!file) {
      for (const id of ['layerToggleFile', 'layerPanelFile']) if ($(id)) $(id).textContent = LAYER_TEXT.noPage;
      currentLayerList = [];
      showListMessage('layerToggleList', LAYER_TEXT.noPage);
      showListMessage('layerEditorList', LAYER_TEXT.editorNoPage);
      fillTargets([]);
      placePopup();
      return;
    }
    const name = shortFileName(file);
    if ($('layerToggleFile')) $('layerToggleFile').textContent = `${name}${LAYER_TEXT.fileSuffix}`;
    if ($('layerPanelFile')) $('layerPanelFile').textContent = `${name}${LAYER_TEXT.fileSuffix}`;
    if (popupOpen()) showListMessage('layerToggleList', LAYER_TEXT.reading);
    if (editorOpen()) showListMessage('layerEditorList', LAYER_TEXT.reading);
    const current = () => ticket === refreshSeq && targetFile() === file;
    try {
      const rows = await ops.callLayerMethod('ListPDFLayers', file);
      if (!current()) return;
      currentLayerList = Array.isArray(rows) ? rows : [];
      drawToggleList();
      drawEditorList();
    } catch (err) {
      if (!current()) return;
      const text = LAYER_TEXT.readFailed(ui.errorText(err));
      if (popupOpen()) showListMessage('layerToggleList', text);
      if (editorOpen()) showListMessage('layerEditorList', text);
    }
    placePopup();
  }

  // Run by every redraw of the page: a view that shows another file than the current page's
  // is read again.
  function refreshLayersIfFileChanged() {
    if (ops.isBusy() || !(popupOpen() || editorOpen())) return;
    if (targetFile() !== layerPanelFilePath) refreshLayerLists();
  }

  function refreshAfter({ failed = false } = {}) {
    if (failed) layerPanelFilePath = '';
    return refreshLayerLists();
  }

  // ---- the changing operations ----

  function setControlsDisabled(disabled) {
    for (const box of doc.querySelectorAll('#layerToggleList input[type="checkbox"]')) {
      box.disabled = disabled || box.dataset.locked === '1';
    }
    for (const button of doc.querySelectorAll('#layerEditorList button')) button.disabled = disabled;
  }

  async function applyVisibility() {
    const entry = targetEntry();
    if (ops.isBusy() || !entry) return;
    const file = entry.filePath;
    const session = pageCore.activeSession();
    if (liveOnFile(session, file)) {
      ui.showToast(LAYER_TEXT.liveEdit);
      layerPanelFilePath = '';
      await refreshLayerLists();
      return;
    }
    const requests = [...doc.querySelectorAll('#layerToggleList input[type="checkbox"]')].map((box) => ({
      id: box.dataset.layerId,
      visible: box.checked,
    }));
    setControlsDisabled(true);
    const outcome = await ops.runLayerOperation('visibility', async (context) => {
      const path = await ops.callLayerMethod('SetPDFLayerVisibility', file, requests);
      if (!path) throw new Error(LAYER_TEXT.stateNotSaved);
      return ops.adoptLayerResultFile(file, path, { session: context.session });
    });
    await refreshAfter({ failed: Boolean(outcome?.error) });
    setControlsDisabled(false);
  }

  async function addLayer() {
    const entry = targetEntry();
    if (ops.isBusy() || !entry) return;
    const file = entry.filePath;
    if (liveOnFile(pageCore.activeSession(), file)) {
      ui.showToast(LAYER_TEXT.liveEdit);
      return;
    }
    const box = $('layerAddName');
    const name = box?.value.trim() || nextLayerName(currentLayerList);
    let adopted = false;
    const outcome = await ops.runLayerOperation('add', async (context) => {
      const path = await ops.callLayerMethod('AddPDFLayer', file, name);
      adopted = ops.adoptLayerResultFile(file, path, { session: context.session });
      return adopted;
    });
    if (!outcome || outcome.error) return;
    if (adopted && box) box.value = '';
    await refreshLayerLists();
    chooseTarget(name);
  }

  async function reorder(id, delta) {
    const entry = targetEntry();
    const layerId = String(id ?? '').trim();
    if (ops.isBusy() || !entry || !layerId) return;
    const file = entry.filePath;
    const outcome = await ops.runLayerOperation('reorder', async (context) => {
      const path = await ops.callLayerMethod('ReorderPDFLayer', file, layerId, delta);
      return ops.adoptLayerResultFile(file, path, { session: context.session });
    });
    if (outcome) await refreshAfter({ failed: Boolean(outcome.error) });
  }

  function startRename(row, nameEl) {
    if (ops.isBusy() || !nameEl.isConnected) return;
    const before = String(row.name ?? '');
    const input = doc.createElement('input');
    input.type = 'text';
    input.className = 'layer-rename';
    input.maxLength = RENAME_MAX;
    input.value = before;
    input.setAttribute('aria-label', LAYER_TEXT.renameBox);
    let done = false;
    const finish = (commit) => {
      if (done) return;
      done = true;
      const typed = input.value.trim();
      if (!commit || typed === '' || typed === before) {
        refreshLayerLists();
        return;
      }
      rename(row.id, typed);
    };
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        finish(true);
      } else if (event.key === 'Escape') {
        // The box's own Escape: the panel stays open.
        event.preventDefault();
        event.stopPropagation();
        finish(false);
      }
    });
    input.addEventListener('blur', () => finish(true));
    nameEl.replaceWith(input);
    input.focus();
    input.select();
  }

  async function rename(id, name) {
    const entry = targetEntry();
    const layerId = String(id ?? '').trim();
    if (ops.isBusy() || !entry || !layerId) {
      await refreshLayerLists();
      return;
    }
    const file = entry.filePath;
    const outcome = await ops.runLayerOperation('rename', async (context) => {
      const path = await ops.callLayerMethod('RenamePDFLayer', file, layerId, name);
      return ops.adoptLayerResultFile(file, path, { session: context.session });
    });
    await refreshAfter({ failed: Boolean(outcome?.error) });
    chooseTarget(name);
  }

  // ---- colours ----

  function showSpaceFields() {
    const space = radioValue('layerColorSpace') || 'rgb';
    for (const [key, id] of Object.entries(SPACE_BOXES)) if ($(id)) $(id).hidden = key !== space;
  }

  function syncColorControls() {
    const locked = radioValue('layerColorSource') === 'selected' && selectedObjectPaints.length > 0;
    for (const ids of Object.values(COLOR_FIELDS)) for (const id of ids) if ($(id)) $(id).disabled = locked;
    for (const box of doc.querySelectorAll('input[name="layerColorSpace"]')) box.disabled = locked;
  }

  function showPaints() {
    const hint = $('layerSelectedColor');
    if (hint) hint.textContent = paintsHint(selectedObjectPaints);
    if (selectedObjectPaints.length > 0) {
      const first = selectedObjectPaints[0];
      const component = (v, fallback) => (Number.isFinite(v) ? v : fallback);
      const [r, g, b] = COLOR_FIELDS.rgb;
      $(r).value = String(component(first.r, 255));
      $(g).value = String(component(first.g, 0));
      $(b).value = String(component(first.b, 0));
      checkRadio('layerColorSpace', 'rgb');
    }
    showSpaceFields();
    syncColorControls();
  }

  function chosenColors() {
    if (radioValue('layerColorSource') === 'selected') return { colors: selectedObjectPaints.map((p) => p.key) };
    const space = radioValue('layerColorSpace') || 'rgb';
    const typed = typedColorKey(
      space,
      COLOR_FIELDS[space].map((id) => $(id)?.value ?? ''),
    );
    return typed.error ? { error: typed.error } : { colors: [typed.key] };
  }

  // ---- the editor ----

  async function openEditor() {
    closePopup();
    const ticket = ++openSeq;
    const objects = (objectSelection() ?? []).map(objectRefOf);
    selectedObjectPaints = [];
    const session = pageCore.activeSession();
    const before = pageCore.selectedItem() ?? targetEntry();
    if (objects.length > 0 && before?.filePath && !before.isBlank) {
      try {
        await pageCore.prepareObjectEdits();
        const entry = pageCore.selectedItem() ?? before;
        const [item] = toSavePayload([entry]);
        const paints = await ops.callLayerMethod('ReadPageObjectPaints', item, objects);
        // A newer opening, or another tab, owns the editor now.
        if (ticket !== openSeq || pageCore.activeSession() !== session) return;
        selectedObjectPaints = keptPaints(paints);
      } catch (err) {
        if (ticket !== openSeq) return;
        selectedObjectPaints = [];
        ui.showToast(ui.errorText(err), 'error');
      }
    }
    const panel = $(EDITOR_ID);
    if (!panel) return;
    hooks.call('beforeDialogOpen');
    hooks.call('openInspector', EDITOR_ID);
    panel.hidden = false;
    checkRadio('layerColorSource', selectedObjectPaints.length > 0 ? 'selected' : 'typed');
    showPaints();
    layerPanelFilePath = '';
    await refreshLayerLists();
  }

  function closeEditor() {
    const panel = $(EDITOR_ID);
    if (!panel || panel.hidden) return;
    panel.hidden = true;
    hooks.call('closeInspector', EDITOR_ID);
  }

  async function movePaint() {
    if (ops.isBusy()) return;
    const chosen = chosenColors();
    if (chosen.error) {
      ui.showToast(chosen.error, 'error');
      return;
    }
    if (chosen.colors.length === 0) {
      ui.showToast(LAYER_TEXT.noColor, 'error');
      return;
    }
    const layerName = ($('layerMoveTarget')?.value ?? '').trim();
    if (!layerName) {
      ui.showToast(LAYER_TEXT.noLayer, 'error');
      return;
    }
    const session = pageCore.activeSession();
    const scope = radioValue('layerMoveScope') || 'current';
    const parity = radioValue('layerMoveParity') || 'all';
    let targets;
    try {
      const options = { scope, parity };
      if (scope === 'current') {
        const at = (session?.items ?? []).findIndex((e) => e.id === session?.anchorId);
        options.pageNumbers = [at >= 0 ? at + 1 : 1];
      }
      targets = pageTargets(session, options).filter((t) => t.item.filePath && !t.item.isBlank);
    } catch (err) {
      ui.showToast(ui.errorText(err), 'error');
      return;
    }
    if (targets.length === 0) {
      ui.showToast(LAYER_TEXT.noPages, 'error');
      return;
    }
    if (targets.some((t) => t.item.objectEditLive)) {
      ui.showToast(LAYER_TEXT.liveEdit);
      return;
    }
    const files = groupTargetsByFile(targets);
    let moved = 0;
    const outcome = await ops.runLayerOperation('paint', async (context) => {
      const changed = [];
      for (const { file, pageNos } of files) {
        try {
          const answer = await ops.callLayerMethod('MovePDFPaintToLayer', file, { layerName, colors: chosen.colors, pageNos });
          moved += Number(answer?.moved) || 0;
          if (answer?.filePath !== file) {
            ops.adoptLayerResultFile(file, answer?.filePath, { session: context.session });
            changed.push(file);
          }
        } catch (err) {
          throw changed.length > 0 ? new PartialLayerChange(err, changed) : err;
        }
      }
      return changed.length > 0;
    });
    if (!outcome) return;
    if (!outcome.error && outcome.changed) ui.showToast(LAYER_TEXT.paintMoved(moved, layerName), 'success');
    else if (!outcome.error) ui.showToast(LAYER_OPERATIONS.paint.unchanged, 'info');
    await refreshAfter({ failed: Boolean(outcome.error) });
  }

  // ---- wiring ----

  function wire(registerEscapeCloser) {
    $('btnLayerToggleClose')?.addEventListener('click', () => closePopup());
    $('btnLayerEdit')?.addEventListener('click', () => openEditor());
    $('btnLayerPanelClose')?.addEventListener('click', () => closeEditor());
    $('layerAddForm')?.addEventListener('submit', (event) => {
      event.preventDefault();
      addLayer();
    });
    $('btnLayerMoveApply')?.addEventListener('click', () => movePaint());
    for (const box of doc.querySelectorAll('input[name="layerColorSpace"]')) box.addEventListener('change', () => showSpaceFields());
    for (const box of doc.querySelectorAll('input[name="layerColorSource"]')) box.addEventListener('change', () => syncColorControls());
    for (const ids of Object.values(COLOR_FIELDS)) {
      for (const id of ids) {
        $(id)?.addEventListener('input', () => {
          checkRadio('layerColorSource', 'typed');
          syncColorControls();
        });
      }
    }
    // A press anywhere but the pop-up and its two openers closes it.
    doc.addEventListener(
      'pointerdown',
      (event) => {
        if (!popupOpen()) return;
        const inside = [POPUP_ID, 'btnLayers', 'menuLayers'].some((id) => $(id)?.contains(event.target));
        if (!inside) closePopup();
      },
      true,
    );
    win.addEventListener?.('resize', () => placePopup());
    registerEscapeCloser?.(POPUP_ID, closePopup);
    registerEscapeCloser?.(EDITOR_ID, closeEditor);
  }

  return {
    wire,
    togglePopup,
    openPopup,
    closePopup,
    openEditor,
    closeEditor,
    refreshLayerLists,
    refreshLayersIfFileChanged,
    applyVisibility,
    addLayer,
    reorder,
    rename,
    movePaint,
    state: () => ({ layerPanelFilePath, currentLayerList, selectedObjectPaints }),
  };
}
