// Which toolbar rows show. The main toolbar's visibility is a preference that survives restarts;
// the additional row ("부가 기능") starts hidden at every start.

import { $, nextFrame } from '../../lib/dom.js';
import { readPreference, writeSetting } from '../../pages/preferences.js';

const TOOLBAR_KEY = 'tarvex-toolbar-visible';

export const TOOLBAR_TEXT = Object.freeze({
  hide: '툴바 숨기기',
  show: '툴바 보이기',
  shown: '툴바를 표시합니다.',
  hidden: '툴바를 숨겼습니다.',
  moreLabel: '추가 보기',
  lessLabel: '축소 보기',
  moreTitle: '추가 보기: 부가 편집 도구 표시',
  lessTitle: '축소 보기: 부가 편집 도구 숨기기',
});

// `env`: setStatus(text), refreshButtons(), and the settings area's refitToolbar() (optional).
export function createToolbarVisibility(env) {
  let toolbarVisible = true;
  let additionalVisible = false;

  function setToolbarVisible(visible, { persist = true, announce = true } = {}) {
    toolbarVisible = Boolean(visible);
    if (persist) writeSetting(TOOLBAR_KEY, toolbarVisible ? '1' : '0');
    const toolbar = $('mainToolbar');
    if (toolbar) toolbar.hidden = !toolbarVisible;
    $('app')?.classList.toggle('toolbar-hidden', !toolbarVisible);
    const toggle = $('btnToggleToolbar');
    if (toggle) {
      const text = toolbarVisible ? TOOLBAR_TEXT.hide : TOOLBAR_TEXT.show;
      toggle.setAttribute('aria-pressed', String(toolbarVisible));
      toggle.setAttribute('aria-expanded', String(toolbarVisible));
      toggle.setAttribute('aria-label', text);
      toggle.title = text;
      toggle.classList.toggle('is-collapsed', !toolbarVisible);
    }
    const menuItem = $('menuToggleToolbar');
    if (menuItem) {
      menuItem.setAttribute('aria-checked', String(toolbarVisible));
      menuItem.classList.toggle('checked', toolbarVisible);
    }
    if (toolbarVisible && env.refitToolbar) nextFrame(() => env.refitToolbar());
    if (announce) env.setStatus(toolbarVisible ? TOOLBAR_TEXT.shown : TOOLBAR_TEXT.hidden);
  }

  const toggleToolbar = () => setToolbarVisible(!toolbarVisible);

  function setAdditionalToolsVisible(visible) {
    additionalVisible = Boolean(visible);
    const row = $('additionalToolbarRow');
    if (row) row.hidden = !additionalVisible;
    const toggle = $('btnToggleAdditionalTools');
    if (toggle) {
      toggle.setAttribute('aria-expanded', String(additionalVisible));
      toggle.title = additionalVisible ? TOOLBAR_TEXT.lessTitle : TOOLBAR_TEXT.moreTitle;
      const label = toggle.querySelector('span') ?? toggle;
      label.textContent = additionalVisible ? TOOLBAR_TEXT.lessLabel : TOOLBAR_TEXT.moreLabel;
    }
    env.refreshButtons();
  }

  const toggleAdditionalTools = () => setAdditionalToolsVisible(!additionalVisible);

  // Wiring time: the stored choice, neither stored again nor announced.
  const applyStoredToolbarVisibility = () => setToolbarVisible(readPreference(TOOLBAR_KEY), { persist: false, announce: false });

  return {
    setToolbarVisible,
    toggleToolbar,
    setAdditionalToolsVisible,
    toggleAdditionalTools,
    applyStoredToolbarVisibility,
    isToolbarVisible: () => toolbarVisible,
    isAdditionalToolsVisible: () => additionalVisible,
  };
}
