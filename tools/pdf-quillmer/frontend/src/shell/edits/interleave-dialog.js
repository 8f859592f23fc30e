// The interleave dialog and its apply: two page sources — each an open tab or outside PDF files,
// each optionally reversed — merged by alternating their pages into a new tab or into the
// current tab (one undo step). No back-end work: the result entries point at the same pages.
//
//   const interleave = createInterleave({ pageCore, App, ui, hooks });
//   const options = await interleave.openInterleaveDialog();   // null when cancelled
//   if (options) await interleave.applyInterleave(options);    // guarded "두 문서 교차 합치기"
//
// The two halves are what the "interleave-documents-js" plug-in asks of its host (the prompt,
// then the apply); `interleaveDocuments` runs one after the other the same way. While the prompt
// is pending, an apply button answers it; with no prompt pending (a second apply from the still
// open panel) the apply runs directly.
//
// The dialog docks as a settings panel when the settings area is there (hooks openInspector,
// closeInspector, registerInspectorCloser, beforeDialogOpen); without it it is a modal dialog.
// PDFs dropped on a side card reach it through the window's file drop (`addInterleaveDropFiles`).

import './interleave-dialog.css';

import { $, isOpen, mountMarkup, nextFrame } from '../../lib/dom.js';
import { baseName } from '../../lib/format.js';
import { DOCKED_CLASS } from '../workspace/inspector-panels.js';
import { newPageId } from '../../pages/page-entry.js';
import { selectOnly } from '../../pages/selection.js';
import {
  INTERLEAVE_LABEL,
  INTERLEAVE_OVERLAY,
  INTERLEAVE_TEXT,
  SIDES,
  canInterleave,
  checkTabSources,
  externalSource,
  initialSides,
  interleaveResult,
  pdfPathsOf,
  sideDescription,
  summaryText,
  tabSource,
} from './interleave-rules.js';
import interleaveDialogMarkup from './interleave-dialog.html?raw';

// The dialog, mounted once at boot before anything looks its elements up.
export function mountInterleaveDialog(doc = document) {
  mountMarkup(interleaveDialogMarkup, doc);
}

const DESTINATION = Object.freeze({ current: 'current', newTab: 'newTab' });

// The ids of a side's controls.
const ids = (side) => {
  const key = side === 'second' ? 'Second' : 'First';
  return {
    card: `interleaveSource${key}`,
    select: `selInterleave${key}Tab`,
    pick: `btnInterleave${key}Pick`,
    reverse: `chkInterleave${key}Reverse`,
    description: `interleave${key}Description`,
  };
};

const copySource = (source, reverse) => (source ? { ...source, items: source.items.map((entry) => ({ ...entry })), reverse: Boolean(reverse) } : null);

// Collaborators:
//   pageCore   the page core (store, documentOperation, openResultTab, commitResultItems,
//              renderTabStrip, syncDirtyFlag)
//   App        SelectPDFFiles, GetPDFPageCount, GetPDFPageSizes
//   ui         {showToast, setStatus, errorText}
//   hooks      optional: beforeDialogOpen, openInspector, closeInspector, registerInspectorCloser
//   preparePhysicalCropBoxes(path)   an outside file's crop boxes made physical (optional)
export function createInterleave({ pageCore, App, ui, hooks, preparePhysicalCropBoxes = null }) {
  const { store } = pageCore;
  const sides = { first: null, second: null };
  // Each side's outside-file read; a newer read (or a close) makes an older one's answer stale.
  const reads = { first: 0, second: 0 };
  let pending = null;
  let closerRegistered = false;

  const dialog = () => $(INTERLEAVE_OVERLAY);
  const isDocked = () => Boolean(dialog()?.classList.contains(DOCKED_CLASS));
  const dialogOpen = () => isOpen(INTERLEAVE_OVERLAY);
  const reverseOf = (side) => Boolean($(ids(side).reverse)?.checked);

  function settle(answer) {
    const resolve = pending;
    pending = null;
    resolve?.(answer);
  }

  // ---- refresh ----

  function fillTabSelect(side) {
    const select = $(ids(side).select);
    if (!select) return;
    const source = sides[side];
    const option = (text, value) => {
      const element = document.createElement('option');
      element.value = value;
      element.textContent = text;
      return element;
    };
    const filled = store.tabList().filter((tab) => tab.items.length > 0);
    select.replaceChildren(
      option(INTERLEAVE_TEXT.tabPlaceholder, ''),
      ...filled.map((tab) => option(INTERLEAVE_TEXT.tabOption(tab.title, tab.items.length), tab.id)),
    );
    const chosen = source?.kind === 'tab' && store.sessionById(source.tabId) ? source.tabId : '';
    select.value = chosen;
    // A long tab name is cut with an ellipsis in the narrow panel; the tooltip keeps it whole.
    for (const element of select.options) element.title = element.textContent;
    select.title = select.selectedOptions[0]?.textContent ?? '';
  }

  function refresh() {
    if (!dialogOpen()) return;
    for (const side of SIDES) {
      fillTabSelect(side);
      const line = $(ids(side).description);
      if (line) {
        line.textContent = sideDescription(sides[side]);
        line.title = line.textContent;
      }
    }
    const summary = $('interleaveSummary');
    if (summary) summary.textContent = summaryText(sides.first, sides.second);
    const ready = canInterleave(sides.first, sides.second);
    for (const id of ['btnInterleaveApplyCurrent', 'btnInterleaveApplyNewTab']) {
      const button = $(id);
      if (button) button.disabled = !ready;
    }
  }

  // ---- opening and closing ----

  function registerCloser() {
    if (closerRegistered || !hooks.has('registerInspectorCloser')) return;
    hooks.call('registerInspectorCloser', INTERLEAVE_OVERLAY, () => closeInterleaveDialog());
    closerRegistered = true;
  }

  function openInterleaveDialog() {
    settle(null);
    const element = dialog();
    if (!element) return Promise.resolve(null);
    const start = initialSides(store.tabList(), store.activeSessionId);
    sides.first = start.first;
    sides.second = start.second;
    for (const side of SIDES) {
      const reverse = $(ids(side).reverse);
      if (reverse) reverse.checked = false;
    }
    registerCloser();
    hooks.call('beforeDialogOpen');
    hooks.call('openInspector', INTERLEAVE_OVERLAY);
    element.hidden = false;
    refresh();
    nextFrame(() => $('btnInterleaveApplyNewTab')?.focus());
    return new Promise((resolve) => {
      pending = resolve;
    });
  }

  // Cancel, "×", Escape and another panel opening all end here: the prompt answers nothing.
  function closeInterleaveDialog() {
    const element = dialog();
    const docked = isDocked();
    if (element && !element.hidden) {
      element.hidden = true;
      if (docked) hooks.call('closeInspector', INTERLEAVE_OVERLAY);
    }
    sides.first = null;
    sides.second = null;
    reads.first += 1;
    reads.second += 1;
    for (const card of document.querySelectorAll('.interleave-source.is-dragover')) card.classList.remove('is-dragover');
    settle(null);
  }

  // ---- choosing the sides ----

  function chooseTab(side, tabId) {
    const tab = store.sessionById(tabId);
    if (!tabId || !tab || tab.items.length === 0) {
      refresh();
      return;
    }
    reads[side] += 1;
    sides[side] = tabSource(tab);
    refresh();
  }

  // Every page of the given PDFs as entries of their own, as a file enters a tab: its crop boxes
  // made physical first (`preparePhysicalCropBoxes`, when given), then counted and sized by the back end,
  // so the pages are saved as they are shown. A file the back end cannot read is refused with
  // the back end's reason.
  async function readExternal(paths) {
    const items = [];
    const prepare = preparePhysicalCropBoxes;
    for (const path of paths) {
      const prepared = prepare ? await prepare(path) : null;
      const file = prepared?.converted && prepared.filePath ? prepared.filePath : path;
      const count = Number(await App.GetPDFPageCount(file));
      const sizes = count > 0 ? await App.GetPDFPageSizes(file, 1, count) : [];
      const byPage = new Map((Array.isArray(sizes) ? sizes : []).map((r) => [Number(r?.pageNo), r]));
      for (let pageNo = 1; pageNo <= count; pageNo += 1) {
        const size = byPage.get(pageNo);
        if (!(size?.widthMM > 0 && size?.heightMM > 0)) throw new Error(INTERLEAVE_TEXT.noPdfPages);
        items.push({
          id: newPageId(),
          filePath: file,
          originalFilePath: path,
          pageNo,
          rotation: 0,
          isBlank: false,
          widthMM: Number(size.widthMM),
          heightMM: Number(size.heightMM),
          sourceName: baseName(path),
        });
      }
    }
    if (items.length === 0) throw new Error(INTERLEAVE_TEXT.noPdfPages);
    return items;
  }

  // Chosen or dropped files make the side an outside source; a failure keeps the side as it was.
  async function setExternal(side, given) {
    if (!SIDES.includes(side)) return { ok: false };
    const paths = pdfPathsOf(given);
    const read = ++reads[side];
    try {
      if (paths.length === 0) throw new Error(INTERLEAVE_TEXT.noPdfPages);
      const items = await readExternal(paths);
      if (read !== reads[side] || !dialogOpen()) return { ok: false };
      sides[side] = externalSource(paths, items);
      refresh();
      return { ok: true, count: items.length };
    } catch (err) {
      if (read === reads[side]) ui.showToast(INTERLEAVE_TEXT.externalFailed(ui.errorText(err)), 'error');
      return { ok: false };
    }
  }

  async function pickExternal(side) {
    let chosen;
    try {
      chosen = await App.SelectPDFFiles();
    } catch (err) {
      ui.showToast(INTERLEAVE_TEXT.externalFailed(ui.errorText(err)), 'error');
      return { ok: false };
    }
    if (!Array.isArray(chosen) || chosen.length === 0) return { ok: false };
    return setExternal(side, chosen);
  }

  // The window's file drop hands over the PDFs dropped on a side card.
  function addInterleaveDropFiles(side, pdfs) {
    if (!dialogOpen()) return Promise.resolve({ ok: false });
    return setExternal(side, pdfs);
  }

  // ---- applying ----

  function optionsFor(destination) {
    return {
      first: copySource(sides.first, reverseOf('first')),
      second: copySource(sides.second, reverseOf('second')),
      resultDestination: destination,
    };
  }

  function answer(destination) {
    if (!canInterleave(sides.first, sides.second)) return undefined;
    const options = optionsFor(destination);
    if (pending) {
      const docked = isDocked();
      settle(options);
      if (!docked) closeInterleaveDialog();
      return options;
    }
    return applyInterleave(options);
  }

  // The body of the guarded apply. `context` is the operation guard's ({holder, session}).
  function runInterleave(context, options) {
    if (!canInterleave(options?.first, options?.second)) return { ok: false };
    const checked = checkTabSources(options, (id) => store.sessionById(id));
    if (!checked.ok) {
      ui.showToast(checked.message, 'error');
      // The stale side is dropped from the open dialog so that it is chosen again.
      if (dialogOpen() && sides[checked.side]?.tabId === options[checked.side].tabId) {
        sides[checked.side] = null;
        refresh();
      }
      return { ok: false, stale: checked.side, reason: checked.reason };
    }
    const toCurrent = options.resultDestination === DESTINATION.current;
    if (toCurrent && !context?.session) {
      ui.showToast(INTERLEAVE_TEXT.noCurrentTab, 'info');
      return { ok: false };
    }
    if (!toCurrent && !pageCore.canOpenTab()) return { ok: false };

    const { name, entries } = interleaveResult(options);
    let target;
    if (toCurrent) {
      const done = pageCore.commitResultItems({
        holder: context.holder,
        inputs: { resultDestination: DESTINATION.current },
        results: entries,
        undoLabel: INTERLEAVE_LABEL,
        mode: 'replaceAll',
      });
      if (!done?.ok) return { ok: false };
      target = store.activeSession();
    } else {
      target = pageCore.openResultTab('', null, entries);
      if (!target) return { ok: false };
      target.title = name;
    }
    // The whole merged list selected would go at the next Delete: the first page is the
    // selection, as when files open into a tab.
    selectOnly(target, entries[0].id);
    pageCore.renderAll();
    pageCore.renderTabStrip();
    pageCore.syncDirtyFlag();
    ui.showToast(toCurrent ? INTERLEAVE_TEXT.doneCurrent(entries.length) : INTERLEAVE_TEXT.doneNewTab(entries.length), 'success');
    ui.setStatus?.(toCurrent ? INTERLEAVE_TEXT.statusCurrent(entries.length) : INTERLEAVE_TEXT.statusNewTab(name, entries.length));
    refresh();
    return { ok: true, count: entries.length, allowActiveSessionChange: true };
  }

  const applyInterleave = pageCore.documentOperation(runInterleave, INTERLEAVE_LABEL, { allowMissingSession: true });

  // The prompt, then the apply of its answer.
  async function interleaveDocuments() {
    const options = await openInterleaveDialog();
    if (!options) return { cancelled: true };
    return applyInterleave(options);
  }

  // ---- wiring ----

  function wireInterleaveDialog(registerEscapeCloser) {
    registerEscapeCloser?.(INTERLEAVE_OVERLAY, () => closeInterleaveDialog());
    registerCloser();
    for (const side of SIDES) {
      const controls = ids(side);
      const select = $(controls.select);
      select?.addEventListener('change', () => chooseTab(side, select.value));
      // The tab list follows the open tabs each time the user reaches for it.
      select?.addEventListener('focus', () => fillTabSelect(side));
      $(controls.pick)?.addEventListener('click', () => pickExternal(side));
      const card = $(controls.card);
      card?.addEventListener('dragenter', () => card.classList.add('is-dragover'));
      card?.addEventListener('dragleave', (event) => {
        if (!card.contains(event.relatedTarget)) card.classList.remove('is-dragover');
      });
    }
    $('btnInterleaveClose')?.addEventListener('click', () => closeInterleaveDialog());
    $('btnInterleaveCancel')?.addEventListener('click', () => closeInterleaveDialog());
    $('btnInterleaveApplyCurrent')?.addEventListener('click', () => answer(DESTINATION.current));
    $('btnInterleaveApplyNewTab')?.addEventListener('click', () => answer(DESTINATION.newTab));
  }

  return {
    openInterleaveDialog,
    closeInterleaveDialog,
    applyInterleave,
    interleaveDocuments,
    addInterleaveDropFiles,
    wireInterleaveDialog,
    refreshInterleaveDialog: refresh,
    // for tests and the host: the sides as the dialog holds them
    sides: () => ({ first: sides.first, second: sides.second }),
  };
}
