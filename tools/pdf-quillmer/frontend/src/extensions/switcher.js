// The switcher: a bar at the top of the open edit dialog or plug-in dialog whose list jumps to a
// sibling function (the other edit panels, or the other plug-ins). There is one bar; it moves
// into whichever dialog is current and goes away when none is open. While the document context
// is locked (a plug-in waits on its dialog) or a modal plug-in dialog is open, the choice is
// queued: the open dialog is left first (storing its settings) and the choice runs once the
// lock is free.
//
// `env`: doc, hooks (beforeDialogOpen, replayClick), lock (the page core's isContextLocked,
// queueAfterUnlock, runQueuedAfterUnlock), isBusy(), plugins(), openInspectorId(),
// isInspectorOpen(id), refreshInspectorRail(), runPlugin(id).

import { isShown, nextFrame } from '../lib/dom.js';
import { cardOf, currentPluginDialog, isModalDialog, pluginIdOfDialog } from './extension-dialogs.js';

// The edit panels in the order the switcher lists them; the split dialog serves four entries.
export const EDIT_PANEL_LIST = Object.freeze([
  { item: 'menuOrientFit', panel: 'orientFitOverlay', label: '가로·세로 방향 맞춤' },
  { item: 'menuSplitVertical', panel: 'pageSplitOverlay', label: '페이지 나누기 · 왼쪽/오른쪽', mode: 'split', direction: 'vertical' },
  { item: 'menuSplitHorizontal', panel: 'pageSplitOverlay', label: '페이지 나누기 · 위/아래', mode: 'split', direction: 'horizontal' },
  { item: 'menuJoinHorizontal', panel: 'pageSplitOverlay', label: '페이지 합치기 · 왼쪽/오른쪽', mode: 'join', direction: 'horizontal' },
  { item: 'menuJoinVertical', panel: 'pageSplitOverlay', label: '페이지 합치기 · 위/아래', mode: 'join', direction: 'vertical' },
  { item: 'menuPageCrop', panel: 'pageCropOverlay', label: '페이지 오려내기' },
  { item: 'menuPageShift', panel: 'pageShiftOverlay', label: '페이지 내용 이동' },
  { item: 'menuPageResize', panel: 'pageResizeOverlay', label: '페이지 크기 변경' },
  { item: 'menuPageCropMarks', panel: 'pageCropMarksOverlay', label: '재단선 표시 추가' },
  { item: 'menuPageEraseBorders', panel: 'pageEraseBordersOverlay', label: '테두리 지우기' },
  { item: 'menuPageDuplicate', panel: 'pageDuplicateOverlay', label: '페이지 사본 추가' },
  { item: 'menuPageTile', panel: 'pageTileOverlay', label: '동일면 반복 배치' },
  { item: 'menuGrayPages', panel: 'grayPagesOverlay', label: '특정 페이지 회색 변환' },
  { item: 'menuExtractPagesByInput', panel: 'pageExtractOverlay', label: '입력페이지 추출' },
  { item: 'menuCreateSamplePages', panel: 'samplePageOverlay', label: '샘플 페이지 생성' },
]);

export const SWITCHER_TEXT = Object.freeze({
  actions: '설정창 표시',
  closePanel: '설정창 닫기',
  edit: { caption: '편집', name: '편집 기능 선택' },
  plugin: { caption: '플러그인', name: '플러그인 선택' },
  officialGroup: '플러그인',
  userGroup: '사용자 플러그인',
});

const EDIT_PREFIX = 'edit:';
const escapeText = (text) => String(text).replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;');
const optionValue = (id) => escapeText(String(id).replaceAll('"', ''));

// The entry of the open panel; the split dialog's entry follows its mode and direction.
export function editPanelFor(dialog) {
  if (!dialog) return null;
  return (
    EDIT_PANEL_LIST.find(
      (entry) => entry.panel === dialog.id && (!entry.mode || (entry.mode === dialog.dataset.splitMode && entry.direction === dialog.dataset.splitDirection)),
    ) ?? null
  );
}

// The option markup of a category.
export function switcherMarkup(category, plugins) {
  if (category === 'edit') {
    return EDIT_PANEL_LIST.map((entry) => `<option value="${EDIT_PREFIX}${entry.item}">${escapeText(entry.label)}</option>`).join('');
  }
  const options = (list) => list.map((plugin) => `<option value="${optionValue(plugin.id)}">${escapeText(plugin.name || plugin.id)}</option>`).join('');
  const group = (label, list) => (list.length ? `<optgroup label="${label}">${options(list)}</optgroup>` : '');
  return (
    group(
      SWITCHER_TEXT.officialGroup,
      plugins.filter((p) => p.builtin),
    ) +
    group(
      SWITCHER_TEXT.userGroup,
      plugins.filter((p) => !p.builtin),
    )
  );
}

export function createSwitcher(env) {
  const { doc, hooks, lock } = env;
  // Header controls moved into the bar: where each came from, to put it back.
  let adopted = [];
  let observersInstalled = false;
  let refreshPending = false;

  const bar = () => doc.getElementById('pluginSwitcherBar');
  const select = () => doc.getElementById('pluginSwitcher');
  const setHidden = (element, hidden) => {
    // Only real changes: the hidden-attribute watcher would otherwise wake itself.
    if (element.hidden !== hidden) element.hidden = hidden;
  };

  function makeBar() {
    const element = doc.createElement('div');
    element.id = 'pluginSwitcherBar';
    element.className = 'plugin-switcher-bar';
    const label = doc.createElement('label');
    label.className = 'plugin-switcher-label';
    const caption = doc.createElement('span');
    caption.className = 'settings-switcher-caption';
    const list = doc.createElement('select');
    list.id = 'pluginSwitcher';
    list.addEventListener('change', () => onSwitcherChange());
    label.append(caption, list);
    const actions = doc.createElement('div');
    actions.className = 'plugin-switcher-actions';
    actions.setAttribute('role', 'group');
    actions.setAttribute('aria-label', SWITCHER_TEXT.actions);
    actions.hidden = true;
    element.append(label, actions);
    return element;
  }

  function restoreHeaderControls() {
    for (const { element, parent, next, title } of adopted.reverse()) {
      if (!parent.isConnected) continue;
      parent.insertBefore(element, next && next.parentNode === parent ? next : null);
      if (title === null) element.removeAttribute('title');
      else element.title = title;
    }
    adopted = [];
  }

  // A docked panel's collapse toggle and close button go into the bar's action group.
  function adoptHeaderControls(dialog, actions) {
    restoreHeaderControls();
    const header = dialog.querySelector('.numbering-inspector-header, .help-header, .modal-header');
    if (!header) return;
    const toggle = header.querySelector('.inspector-collapse-toggle');
    const close = header.querySelector('.icon-close, .modal-close');
    for (const element of [toggle, close]) {
      if (!element) continue;
      adopted.push({ element, parent: element.parentNode, next: element.nextSibling, title: element.getAttribute('title') });
      actions.append(element);
    }
    if (close) close.title = SWITCHER_TEXT.closePanel;
  }

  function removeSwitcher() {
    restoreHeaderControls();
    bar()?.remove();
  }

  function buildSwitcher(dialog) {
    const entry = editPanelFor(dialog);
    const pluginId = entry ? null : pluginIdOfDialog(env, dialog);
    const plugins = env.plugins();
    if ((!entry && !pluginId) || plugins.length === 0) {
      removeSwitcher();
      return;
    }
    const element = bar() ?? makeBar();
    const card = cardOf(dialog);
    if (element.parentNode !== card) {
      restoreHeaderControls();
      card.prepend(element);
    } else if (card.firstElementChild !== element) {
      card.prepend(element);
    }
    const actions = element.querySelector('.plugin-switcher-actions');
    if (env.isInspectorOpen(dialog.id)) {
      if (adopted.length === 0) adoptHeaderControls(dialog, actions);
      setHidden(actions, false);
    } else {
      restoreHeaderControls();
      setHidden(actions, true);
    }

    const category = entry ? 'edit' : 'plugin';
    element.dataset.category = category;
    element.querySelector('.settings-switcher-caption').textContent = SWITCHER_TEXT[category].caption;
    const list = select();
    list.setAttribute('aria-label', SWITCHER_TEXT[category].name);
    const markup = switcherMarkup(category, plugins);
    if (list.dataset.markup !== markup) {
      list.innerHTML = markup;
      list.dataset.markup = markup;
    }
    const chosen = entry ? `${EDIT_PREFIX}${entry.item}` : String(pluginId).replaceAll('"', '');
    list.value = chosen;
    list.dataset.current = chosen;
  }

  function onSwitcherChange() {
    const list = select();
    if (!list) return;
    const choice = list.value;
    const current = list.dataset.current ?? '';
    const putBack = () => {
      list.value = current;
    };
    if (!choice || choice === current) return;
    putBack();
    if (env.isBusy()) return;
    if (choice.startsWith(EDIT_PREFIX)) {
      // The switch happens through the menu item, as if the user had chosen it there.
      const item = doc.getElementById(choice.slice(EDIT_PREFIX.length));
      if (!item || item.disabled || item.classList.contains('disabled')) return;
      lock.queueAfterUnlock({ pluginId: null });
      if (!lock.isContextLocked()) {
        hooks.call('replayClick', item);
        return;
      }
      lock.queueAfterUnlock({ recordedClick: item });
      hooks.call('beforeDialogOpen', { leaveModal: true });
      lock.runQueuedAfterUnlock();
      return;
    }
    if (lock.isContextLocked() || isModalDialog(currentPluginDialog(env))) {
      lock.queueAfterUnlock({ pluginId: choice });
      hooks.call('beforeDialogOpen', { leaveModal: true });
      lock.runQueuedAfterUnlock();
      return;
    }
    env.runPlugin(choice);
  }

  function refreshSwitchableState() {
    const app = doc.getElementById('app');
    const dialog = currentPluginDialog(env);
    const switchable = !env.isBusy() && Boolean(dialog);
    const otherModal = [...doc.querySelectorAll('.modal-overlay')].some((element) => element !== dialog && !element.dataset.pluginUi && isShown(element));
    app?.classList.toggle('inspector-action-switchable', switchable);
    app?.classList.toggle('plugin-dialog-action-switchable', switchable && !otherModal && isModalDialog(dialog));
    const list = select();
    if (list) list.disabled = env.isBusy();
  }

  function refreshSwitcher() {
    env.refreshInspectorRail();
    const dialog = currentPluginDialog(env);
    if (dialog) buildSwitcher(dialog);
    else removeSwitcher();
    refreshSwitchableState();
  }

  // Once: typing or clicking in the current extension dialog (or the open panel) remembers its
  // form, and every shown or hidden dialog refreshes the switcher on the next frame.
  function installSwitcherObservers() {
    const app = doc.getElementById('app');
    if (observersInstalled || !app) return;
    observersInstalled = true;
    const persist = () => {
      const dialog = currentPluginDialog(env);
      const open = env.openInspectorId();
      const panel = open ? doc.getElementById(open) : null;
      const save = [dialog, panel].find((element) => typeof element?._persistPluginSettings === 'function');
      save?._persistPluginSettings();
    };
    for (const type of ['input', 'change', 'click']) app.addEventListener(type, persist, true);
    const schedule = () => {
      if (refreshPending) return;
      refreshPending = true;
      nextFrame(() => {
        refreshPending = false;
        refreshSwitcher();
      });
    };
    // Setting `hidden` to the value it has still records a mutation; only real changes count,
    // or a refresh that sets an unchanged attribute would wake itself every frame.
    const changed = (record) => (record.oldValue === null) !== (record.target.getAttribute('hidden') === null);
    new doc.defaultView.MutationObserver((records) => {
      if (records.some(changed)) schedule();
    }).observe(app, {
      subtree: true,
      attributes: true,
      attributeOldValue: true,
      attributeFilter: ['hidden'],
    });
  }

  return {
    buildSwitcher,
    onSwitcherChange,
    refreshSwitcher,
    refreshSwitchableState,
    installSwitcherObservers,
    adoptHeaderControls,
    restoreHeaderControls,
  };
}
