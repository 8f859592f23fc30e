// The n-up presets in the page: the custom layout saved by name (SaveNUpPreset), the menu of
// saved presets (ListNUpPresets, LoadNUpPresetPath), a preset file opened through the open
// dialog (LoadNUpPreset), and a preset's text turned back into dialog settings.

import { $ } from '../lib/dom.js';
import { baseName } from '../lib/format.js';
import { MAX_CUSTOM_CELLS, defaultSlotGrid, normalizeSlots, validateCustomLayout } from './custom-layout-rules.js';
import { clampZoom } from './custom-layout.js';

export const PRESET_FORMAT = 'tarvex-pdf-custom-nup';
const MENU_ID = 'nupPresetMenu';
const MENU_OFFSET_PX = 5;
const WINDOW_INSET_PX = 8;

export const PRESET_TEXT = Object.freeze({
  noLayout: '사용자정의 배치를 먼저 설정하세요.',
  noName: '프리셋 이름을 입력하세요.',
  saved: (name) => `프리셋을 저장했습니다: ${name}`,
  saveFailed: (text) => `프리셋 저장 실패: ${text}`,
  listFailed: (text) => `프리셋 목록을 읽지 못했습니다: ${text}`,
  none: '저장된 프리셋 목록이 없습니다.',
  menuTitle: '저장된 프리셋',
  loadedNamed: (name) => `프리셋을 불러왔습니다: ${name}`,
  loadFailedNamed: (text) => `프리셋을 불러오지 못했습니다: ${text}`,
  loaded: '프리셋을 불러왔습니다.',
  openFailed: (text) => `프리셋 불러오기 실패: ${text}`,
  unsupported: '지원하지 않는 프리셋 파일입니다.',
});

const SETTING_KEYS = Object.freeze([
  'cols',
  'rows',
  'customSlots',
  'customSlotsEven',
  'duplex',
  'autoPageNumbers',
  'gapX',
  'gapY',
  'marginTop',
  'marginBottom',
  'marginLeft',
  'marginRight',
  'drawBorder',
  'keepAspect',
  'fitToPage',
  'paperMode',
  'paperWidth',
  'paperHeight',
  'cropMarks',
  'markGap',
  'markLen',
  'bleed',
  'contentOffsetEnabled',
  'contentOffsetX',
  'contentOffsetY',
  'previewZoom',
  'resultDestination',
]);
// The sheet's number fields: read back as numbers from a preset, and from a plug-in's options.
export const NUMBER_KEYS = Object.freeze([
  'gapX',
  'gapY',
  'marginTop',
  'marginBottom',
  'marginLeft',
  'marginRight',
  'paperWidth',
  'paperHeight',
  'markGap',
  'markLen',
  'bleed',
  'contentOffsetX',
  'contentOffsetY',
]);

const withoutSet = (name) => String(name ?? '').replace(/\.set$/i, '');

export function presetText(name, settings) {
  const picked = Object.fromEntries(SETTING_KEYS.map((k) => [k, settings[k]]));
  return JSON.stringify({ format: PRESET_FORMAT, version: 1, name, settings: picked }, null, 2);
}

const gridAxis = (value, fallback) => {
  const n = Math.trunc(Number(value));
  if (!Number.isFinite(n) || n === 0) return fallback;
  return Math.min(MAX_CUSTOM_CELLS, Math.max(1, n));
};

// The dialog settings a preset's text holds, clamped and normalised: only fields the preset
// names are set, except the grids, switches and zoom, which always get a value. Throws on text
// that is no preset of ours; nothing is applied then.
export function loadNUpPresetSettings(text) {
  let doc;
  try {
    doc = JSON.parse(text);
  } catch {
    throw new Error(PRESET_TEXT.unsupported);
  }
  if (!doc || doc.format !== PRESET_FORMAT || !doc.settings || typeof doc.settings !== 'object') throw new Error(PRESET_TEXT.unsupported);
  const s = doc.settings;
  const cols = gridAxis(s.cols, 2);
  const rows = gridAxis(s.rows, 5);
  const out = { cols, rows };
  for (const key of NUMBER_KEYS) if (s[key] !== undefined && s[key] !== null && Number.isFinite(Number(s[key]))) out[key] = Number(s[key]);
  for (const key of ['drawBorder', 'cropMarks', 'contentOffsetEnabled', 'duplex']) out[key] = s[key] === true;
  for (const key of ['keepAspect', 'fitToPage', 'autoPageNumbers']) out[key] = s[key] !== false;
  out.paperMode = s.paperMode === 'custom' ? 'custom' : 'auto';
  out.previewZoom = s.previewZoom === undefined ? 1 : clampZoom(Number(s.previewZoom));
  if (s.resultDestination === 'newTab' || s.resultDestination === 'current') out.resultDestination = s.resultDestination;
  const slots = (list) => {
    const normal = normalizeSlots(list, cols);
    return normal.length > 0 ? normal : defaultSlotGrid(cols, rows);
  };
  out.customSlots = slots(s.customSlots);
  out.customSlotsEven = slots(s.customSlotsEven);
  out.name = withoutSet(doc.name);
  return out;
}

// `readSettings()`: the dialog's settings; `applySettings(settings)`: sets the dialog from them.
export function createNUpPresets({ App, ui, readSettings, applySettings }) {
  const nameField = () => $('inpNUpPresetName');

  function applyNUpPresetText(text) {
    const loaded = loadNUpPresetSettings(text);
    applySettings(loaded);
    nameField().value = loaded.name;
  }

  async function saveNUpPresetFromDialog() {
    const settings = readSettings();
    const invalid = settings.customLayout ? validateCustomLayout(settings) : PRESET_TEXT.noLayout;
    if (invalid) {
      ui.showToast(invalid, 'error');
      return;
    }
    const name = nameField().value.trim();
    if (!name) {
      ui.showToast(PRESET_TEXT.noName, 'error');
      nameField().focus();
      return;
    }
    try {
      const path = await App.SaveNUpPreset(name, presetText(name, settings));
      ui.showToast(PRESET_TEXT.saved(baseName(path)), 'success');
    } catch (err) {
      ui.showToast(PRESET_TEXT.saveFailed(ui.errorText(err)), 'error');
    }
  }

  const closeMenu = () => $(MENU_ID)?.remove();

  async function showNUpPresetList() {
    closeMenu();
    let files;
    try {
      files = await App.ListNUpPresets();
    } catch (err) {
      ui.showToast(PRESET_TEXT.listFailed(ui.errorText(err)), 'error');
      return;
    }
    if (!Array.isArray(files) || files.length === 0) {
      ui.showToast(PRESET_TEXT.none, 'info');
      return;
    }
    const menu = document.createElement('div');
    menu.id = MENU_ID;
    menu.className = 'nup-preset-menu';
    menu.setAttribute('role', 'menu');
    const head = document.createElement('div');
    head.className = 'nup-preset-menu-title';
    head.textContent = PRESET_TEXT.menuTitle;
    menu.append(head);
    for (const path of files) {
      const button = document.createElement('button');
      button.type = 'button';
      button.setAttribute('role', 'menuitem');
      button.textContent = withoutSet(baseName(path));
      button.title = path;
      button.addEventListener('click', async () => {
        try {
          applyNUpPresetText(await App.LoadNUpPresetPath(path));
          closeMenu();
          ui.showToast(PRESET_TEXT.loadedNamed(baseName(path)), 'success');
        } catch (err) {
          button.disabled = true;
          ui.showToast(PRESET_TEXT.loadFailedNamed(ui.errorText(err)), 'error');
        }
      });
      menu.append(button);
    }
    document.body.append(menu);
    const anchor = $('btnNUpPresetList').getBoundingClientRect();
    const box = menu.getBoundingClientRect();
    const left = Math.max(WINDOW_INSET_PX, Math.min(anchor.right - box.width, window.innerWidth - box.width - WINDOW_INSET_PX));
    const top = Math.max(WINDOW_INSET_PX, Math.min(anchor.bottom + MENU_OFFSET_PX, window.innerHeight - box.height - WINDOW_INSET_PX));
    menu.style.left = `${left}px`;
    menu.style.top = `${top}px`;
  }

  async function openNUpPresetFile() {
    try {
      const text = await App.LoadNUpPreset();
      if (!text) return;
      applyNUpPresetText(text);
      ui.showToast(PRESET_TEXT.loaded, 'success');
    } catch (err) {
      ui.showToast(PRESET_TEXT.openFailed(ui.errorText(err)), 'error');
    }
  }

  function wire() {
    $('btnNUpPresetSave')?.addEventListener('click', saveNUpPresetFromDialog);
    $('btnNUpPresetList')?.addEventListener('click', showNUpPresetList);
    $('btnNUpPresetLoad')?.addEventListener('click', openNUpPresetFile);
    document.addEventListener('pointerdown', (event) => {
      const menu = $(MENU_ID);
      if (!menu || menu.contains(event.target) || $('btnNUpPresetList')?.contains(event.target)) return;
      closeMenu();
    });
  }

  return { wire, applyNUpPresetText, saveNUpPresetFromDialog, showNUpPresetList, openNUpPresetFile };
}
