// The "플러그인" menu, built from the back end's plug-in list at every workspace start: the gray
// page finder, a separator, the official plug-ins in their fixed order, a separator, then the
// user's plug-ins. An official plug-in whose host members are not there yet (its dialog lands
// later) is listed disabled, with the reason as its tooltip; so is the toolbar button of it.
//
// `env`: doc, App (ListPlugins), setPlugins(list), runPlugin(id), unavailableReason(id),
// openGrayFinder() (absent: its item is disabled), errorText, refreshButtons().

import { NOT_YET_TEXT } from './host-members.js';

export const MENU_TEXT = Object.freeze({
  grayFinder: '흑백/회색 페이지 찾기',
  listFailed: '플러그인 목록 오류',
  empty: '설치된 플러그인 없음',
  noUserPlugins: '사용자 플러그인 없음',
});

function menuItem(doc, { id = '', label, title = '', disabled = false, reason = '' }) {
  const item = doc.createElement('button');
  item.type = 'button';
  item.className = 'menu-item';
  item.setAttribute('role', 'menuitem');
  if (id) item.id = id;
  const text = doc.createElement('span');
  text.className = 'menu-label';
  text.textContent = label;
  item.append(text);
  const off = disabled || reason !== '';
  if (off) {
    item.classList.add('disabled');
    item.setAttribute('aria-disabled', 'true');
  }
  const tooltip = reason || title;
  if (tooltip) item.title = tooltip;
  return item;
}

function separator(doc) {
  const line = doc.createElement('div');
  line.className = 'menu-separator';
  line.setAttribute('role', 'separator');
  return line;
}

export function createPluginMenu(env) {
  const { doc } = env;
  let generation = 0;

  const isDisabled = (item) => item.classList.contains('disabled') || item.getAttribute('aria-disabled') === 'true';

  function addPluginMenuItem(dropdown, plugin) {
    const item = menuItem(doc, {
      label: plugin.name || plugin.id,
      title: plugin.description ?? '',
      reason: env.unavailableReason(plugin.id),
    });
    item.dataset.pluginId = plugin.id;
    if (plugin.builtin) item.dataset.pluginBuiltin = 'true';
    item.addEventListener('click', () => {
      if (!isDisabled(item)) env.runPlugin(plugin.id);
    });
    dropdown.append(item);
    return item;
  }

  function grayFinderItem() {
    const available = typeof env.openGrayFinder === 'function';
    const item = menuItem(doc, { label: MENU_TEXT.grayFinder, reason: available ? '' : NOT_YET_TEXT });
    item.addEventListener('click', () => {
      if (!isDisabled(item)) env.openGrayFinder();
    });
    return item;
  }

  async function buildPluginMenu() {
    const dropdown = doc.getElementById('menuPluginDropdown');
    if (!dropdown) return;
    const mine = ++generation;
    dropdown.replaceChildren(grayFinderItem(), separator(doc));
    let list;
    try {
      list = await env.App.ListPlugins();
      if (!Array.isArray(list)) list = [];
    } catch (err) {
      if (mine !== generation) return;
      env.setPlugins([]);
      dropdown.append(menuItem(doc, { label: MENU_TEXT.listFailed, title: env.errorText(err), disabled: true }));
      env.refreshButtons();
      return;
    }
    // A newer build started meanwhile: its list wins.
    if (mine !== generation) return;
    env.setPlugins(list);
    if (list.length === 0) {
      dropdown.append(menuItem(doc, { id: 'menuPluginEmpty', label: MENU_TEXT.empty, disabled: true }));
    } else {
      for (const plugin of list.filter((p) => p.builtin)) addPluginMenuItem(dropdown, plugin);
      dropdown.append(separator(doc));
      const user = list.filter((p) => !p.builtin);
      if (user.length === 0) {
        dropdown.append(menuItem(doc, { id: 'menuUserPluginEmpty', label: MENU_TEXT.noUserPlugins, disabled: true }));
      }
      for (const plugin of user) addPluginMenuItem(dropdown, plugin);
    }
    env.refreshButtons();
  }

  return { buildPluginMenu, addPluginMenuItem };
}
