// The page numbers dialog's preset row: save the current settings under a name, list the saved
// files in a small menu under the "▼" button, open a file through the native dialog, apply a
// preset's text to the dialog. The back end only stores and reads text; what a preset holds and
// how it is read back are page-number-rules.js's.
//
// `dialog`: readSettings(), applyPatch(patch) (sets the controls and refreshes), fontPaths()
// (the font list's enabled entries), nameInput() (the name field).

import { presetFileLabel, presetMenuPlace, presetText, readPresetText } from './page-number-rules.js';

const MENU_CLASS = 'page-num-preset-list-menu';
const TEXT = Object.freeze({
  nameRequired: '프리셋 이름을 입력하세요.',
  saved: (name) => `프리셋을 저장했습니다: ${name}`,
  saveFailed: (text) => `프리셋 저장 실패: ${text}`,
  listFailed: (text) => `프리셋 목록을 읽지 못했습니다: ${text}`,
  noList: '저장된 프리셋 목록이 없습니다.',
  heading: '저장된 프리셋',
  loaded: '프리셋을 불러왔습니다.',
  loadedNamed: (name) => `프리셋을 불러왔습니다: ${name}`,
  entryFailed: (text) => `프리셋을 불러오지 못했습니다: ${text}`,
  openFailed: (text) => `프리셋 불러오기 실패: ${text}`,
});

const fileName = (path) => String(path).split(/[\\/]/).pop();

export function createPageNumPresets({ App, ui, dialog, doc = document }) {
  let menu = null;
  let outside = null;

  function closePresetMenu() {
    if (outside) doc.removeEventListener('pointerdown', outside, true);
    outside = null;
    menu?.remove();
    menu = null;
  }

  // Throws the refusal's text; applies the preset otherwise.
  function applyPresetText(text) {
    const answer = readPresetText(text, dialog.fontPaths());
    if (answer.error) throw new Error(answer.error);
    dialog.applyPatch(answer.patch);
    dialog.nameInput().value = answer.name;
  }

  async function savePreset() {
    const name = dialog.nameInput().value.trim();
    if (!name) {
      ui.showToast(TEXT.nameRequired, 'error');
      dialog.nameInput().focus();
      return;
    }
    try {
      const path = await App.SavePageNumPreset(name, presetText(name, dialog.readSettings()));
      ui.showToast(TEXT.saved(fileName(path)), 'success');
    } catch (err) {
      ui.showToast(TEXT.saveFailed(ui.errorText(err)), 'error');
    }
  }

  async function loadEntry(path, button) {
    try {
      const text = await App.LoadPageNumPresetPath(path);
      if (!text) return;
      applyPresetText(text);
      closePresetMenu();
      ui.showToast(TEXT.loadedNamed(fileName(path)), 'success');
    } catch (err) {
      button.disabled = true;
      ui.showToast(TEXT.entryFailed(ui.errorText(err)), 'error');
    }
  }

  async function showPresetList(anchor) {
    closePresetMenu();
    let paths;
    try {
      paths = await App.ListPageNumPresets();
    } catch (err) {
      ui.showToast(TEXT.listFailed(ui.errorText(err)), 'error');
      return;
    }
    if (!Array.isArray(paths) || paths.length === 0) {
      ui.showToast(TEXT.noList, 'info');
      return;
    }
    const element = doc.createElement('div');
    element.className = MENU_CLASS;
    element.setAttribute('role', 'menu');
    element.append(Object.assign(doc.createElement('div'), { className: `${MENU_CLASS}-heading`, textContent: TEXT.heading }));
    for (const path of paths) {
      const button = doc.createElement('button');
      button.type = 'button';
      button.setAttribute('role', 'menuitem');
      button.textContent = presetFileLabel(path);
      button.title = path;
      button.addEventListener('click', () => loadEntry(path, button));
      element.append(button);
    }
    doc.body.append(element);
    menu = element;
    const place = presetMenuPlace(anchor.getBoundingClientRect(), element.getBoundingClientRect(), {
      width: doc.defaultView?.innerWidth ?? 1024,
      height: doc.defaultView?.innerHeight ?? 768,
    });
    Object.assign(element.style, { left: `${place.left}px`, top: `${place.top}px` });
    outside = (event) => {
      if (element.contains(event.target) || anchor.contains(event.target)) return;
      closePresetMenu();
    };
    doc.addEventListener('pointerdown', outside, true);
  }

  async function openPresetFile() {
    try {
      const text = await App.LoadPageNumPreset();
      if (!text) return;
      applyPresetText(text);
      ui.showToast(TEXT.loaded, 'success');
    } catch (err) {
      ui.showToast(TEXT.openFailed(ui.errorText(err)), 'error');
    }
  }

  return { savePreset, showPresetList, openPresetFile, closePresetMenu, applyPresetText, isMenuOpen: () => Boolean(menu) };
}
