// Mounting the extensions' views and style sheets into the page, once at the workspace start:
// a view is an HTML fragment whose root element takes the place of the page's element of the
// same id, or joins the page when there is none. Each mounted dialog gets a reset button for the
// extension's remembered settings.
//
// An official view (carried by the program) may take the place of any element of its root id.
// A user's view may replace only its own earlier root and the dialogs of extensions
// (EXTENSION_DIALOG_IDS); a view of either kind whose elements repeat an id the page already
// uses elsewhere is refused. So a plug-in folder cannot swap the save dialog or the AI key
// dialog for look-alikes of its own, and no element of the page can be shadowed by a twin.
//
// `env`: doc, hooks (the page's), resets (bundle-settings.js), runPlugin(id), runFeature(id),
// rebindDialog(rootId).

import { removeBundleSettings } from './bundle-settings.js';
import { EXTENSION_DIALOG_IDS, SETTINGS_PANELS } from './host-members.js';

export const VIEW_TEXT = Object.freeze({
  noRoot: '플러그인 화면의 루트 요소를 찾을 수 없습니다.',
  refused: (id) => `사용자 플러그인 화면은 프로그램의 화면 요소를 바꿀 수 없습니다: ${id}`,
  duplicateId: (id) => `플러그인 화면의 요소 ID가 이미 페이지에 있습니다: ${id}`,
  featureListFailed: '기본 편집 기능 목록을 불러오지 못했습니다.',
  pluginListFailed: '플러그인 UI 목록을 불러오지 못했습니다.',
  featureLoadFailed: (id) => `기본 편집 기능 UI 로드 실패: ${id}`,
  pluginLoadFailed: (id) => `플러그인 UI 로드 실패: ${id}`,
  reset: '초기화',
  resetTitle: '이 기능의 저장된 설정을 기본값으로 되돌립니다.',
});

export const FEATURE_VIEW_PREFIX = 'feature-';
export const STYLE_ID_PREFIX = 'tarvex-plugin-style-';

const PANEL_FINISHES = Object.values(SETTINGS_PANELS).map((panel) => panel.finish);

const blank = (text) => String(text ?? '').trim() === '';

function mountStyle(doc, id, style) {
  const styleId = `${STYLE_ID_PREFIX}${id}`;
  const existing = doc.getElementById(styleId);
  if (blank(style)) {
    existing?.remove();
    return;
  }
  const element = existing ?? doc.createElement('style');
  element.id = styleId;
  element.dataset.pluginId = id;
  element.textContent = String(style);
  if (!existing) doc.head.append(element);
}

// The fragment's root: its top-level element of the root id, else any element of that id, else
// (without a root id) its first top-level element.
function findRoot(content, rootId) {
  if (!rootId) return content.firstElementChild;
  const withId = (element) => element.id === rootId;
  return [...content.children].find(withId) ?? [...content.querySelectorAll('[id]')].find(withId) ?? null;
}

// Refuses what the view may not take or repeat (see the top of this file).
function checkPlace(doc, id, root, existing, trusted) {
  if (existing && !trusted && existing.dataset.pluginUi !== id && !EXTENSION_DIALOG_IDS.has(existing.id)) {
    throw new Error(VIEW_TEXT.refused(existing.id));
  }
  for (const element of [root, ...root.querySelectorAll('[id]')]) {
    if (element === root || !element.id) continue;
    const twin = doc.getElementById(element.id);
    if (twin && !existing?.contains(twin)) throw new Error(VIEW_TEXT.duplicateId(element.id));
  }
}

// Mounts one extension's bundle; `info.id` is the mount id ("feature-" and the id for a
// feature). Throws when the view has no root or may not be placed; nothing is changed then.
export function mountBundleView(env, info, bundle, { trusted = false } = {}) {
  const { doc } = env;
  const id = String(info?.id ?? '').trim();
  if (!id) return null;

  let root = null;
  let existing = null;
  let rootId = '';
  if (!blank(bundle?.view)) {
    const template = doc.createElement('template');
    template.innerHTML = String(bundle.view);
    rootId = String(bundle.uiRoot || info.uiRoot || '').trim();
    root = findRoot(template.content, rootId);
    if (!root) throw new Error(VIEW_TEXT.noRoot);
    rootId = rootId || root.id;
    existing = rootId ? doc.getElementById(rootId) : null;
    checkPlace(doc, id, root, existing, trusted);
  }

  mountStyle(doc, id, bundle?.style);
  if (!root) return null;

  root.dataset.pluginUi = id;
  if (existing) {
    // An open settings panel is finished through its run before its element goes.
    for (const finish of PANEL_FINISHES) {
      if (typeof existing[finish] === 'function') existing[finish]();
    }
    existing.replaceWith(root);
  } else if (root.classList.contains('numbering-inspector')) {
    (doc.getElementById('workspace') ?? doc.body).append(root);
  } else {
    (doc.getElementById('app') ?? doc.body).append(root);
  }
  addSettingsResetButton(env, root, id);
  env.rebindDialog?.(rootId);
  return root;
}

export function addSettingsResetButton(env, root, id) {
  const actions = root.querySelector('.modal-actions');
  if (!actions || actions.querySelector('.bundle-settings-reset') || actions.querySelector('#btnPageNumReset')) return;
  const button = env.doc.createElement('button');
  button.type = 'button';
  button.className = 'button bundle-settings-reset';
  button.textContent = VIEW_TEXT.reset;
  button.title = VIEW_TEXT.resetTitle;
  button.addEventListener('click', () => resetExtensionSettings(env, id, root));
  actions.prepend(button);
}

// Forgets the extension's settings, closes its dialog as cancelled (storing nothing) and starts
// the extension again on the next turn, so that it opens with its defaults.
export function resetExtensionSettings(env, id, root) {
  if (id === 'page-overlay-js') {
    env.hooks.get('overlayDialog')?.reset?.();
    return;
  }
  const feature = id.startsWith(FEATURE_VIEW_PREFIX);
  const extensionId = feature ? id.slice(FEATURE_VIEW_PREFIX.length) : id;
  const key = feature ? `feature:${extensionId}` : `plugin:${extensionId}`;
  env.resets.begin(key);
  removeBundleSettings(key);
  [...root.querySelectorAll('[id]')].find((element) => element.id.endsWith('Cancel'))?.click();
  setTimeout(() => {
    env.resets.end(key);
    if (feature) env.runFeature(extensionId);
    else env.runPlugin(extensionId);
  }, 0);
}

// The workspace start's two loads: the features' views, then the plug-ins'. A failure is written
// to the console and the next extension follows; the page's own dialogs then stay in place.
export async function loadFeatureViews(env, list) {
  for (const feature of list) {
    if (blank(feature.view) && blank(feature.style)) continue;
    try {
      const bundle = await env.App.GetFeatureUI(feature.id);
      mountBundleView(env, { ...feature, id: `${FEATURE_VIEW_PREFIX}${feature.id}` }, bundle, { trusted: true });
    } catch (err) {
      console.warn(VIEW_TEXT.featureLoadFailed(feature.id), err?.message ?? err);
    }
  }
}

export async function loadPluginViews(env, list) {
  for (const plugin of list) {
    if (blank(plugin.view) && blank(plugin.style)) continue;
    try {
      const bundle = await env.App.GetPluginUI(plugin.id);
      mountBundleView(env, plugin, bundle, { trusted: plugin.builtin === true });
    } catch (err) {
      console.warn(VIEW_TEXT.pluginLoadFailed(plugin.id), err?.message ?? err);
    }
  }
}
