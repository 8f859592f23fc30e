// Printing from the page: the print dialog (printer, pages, copies) and the progress card that
// follows one job and offers its cancel.
//
// A job runs the back end's operations in a fixed order: BeginPrintJob, PreparePrintPDF (one print
// file with every copy in it), PrintPDF, EndPrintJob, and CleanupPrintPDF of the file a minute
// later (a second after a cancel). CancelPrintJob may come at any time; the running job notices
// it through `printingActive` and through results or errors that speak of cancelling.
//
// `env`: App (the bridge), EventsOn, pageCore (documentOperation, activeSession), commands (the
// registry), ui {showToast, setBusy, setStatus, errorText}, and for tests `storage` (local
// storage) and `timers` (setTimeout). Its `hooks` join the page's wiring steps.

import './print.css';

import { $, isShown, mountMarkup, nextFrame } from '../lib/dom.js';
import { parsePageRanges } from '../lib/page-ranges.js';
import { toSavePayload } from '../pages/save-payload.js';
import { STATUS_KIND } from '../pages/status.js';
import printMarkup from './print-dialog.html?raw';
import {
  CLEANUP_AFTER_CANCEL_MS,
  CLEANUP_AFTER_MS,
  LAST_PRINTER_KEY,
  PRINT_PAGE_CAP,
  PRINT_TEXT,
  expandCopies,
  parseCopyCount,
  printPercent,
  printPhaseSubtitle,
  isCancellation,
} from './print-rules.js';

const OVERLAY = 'printOverlay';
const PROGRESS = 'printProgressOverlay';
export const PRINT_LABEL = 'PDF 인쇄';

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

export function mountPrintDialog(doc = document) {
  mountMarkup(printMarkup, doc);
}

// A failure of the job, marked when it is a cancellation.
function jobError(message, cancelled = false) {
  const error = new Error(message);
  error.cancelled = cancelled;
  return error;
}

export function createPrintDialog({ App, EventsOn, pageCore, commands, ui, storage = globalThis.localStorage, timers = globalThis }) {
  let printingActive = false;
  let session = null; // the tab the open dialog prints

  const scope = () => document.querySelector('input[name="printPageScope"]:checked')?.value ?? 'all';

  function readStoredPrinter() {
    try {
      return trimmed(storage?.getItem(LAST_PRINTER_KEY) ?? '');
    } catch {
      return '';
    }
  }

  function storePrinter(name) {
    try {
      storage?.setItem(LAST_PRINTER_KEY, name);
    } catch {
      // A storage that refuses only forgets the choice.
    }
  }

  function option(label, value) {
    const element = document.createElement('option');
    element.value = value;
    element.textContent = label;
    return element;
  }

  function fillPrinters(printers) {
    const select = $('selPrintPrinter');
    select.replaceChildren();
    const listed = (Array.isArray(printers) ? printers : []).filter((p) => trimmed(p?.name) !== '');
    if (listed.length === 0) {
      select.append(option(PRINT_TEXT.noPrinters, ''));
      select.value = '';
      return;
    }
    const remembered = readStoredPrinter();
    let fallback = '';
    for (const printer of listed) {
      const name = trimmed(printer.name);
      select.append(option(printer.isDefault ? name + PRINT_TEXT.defaultSuffix : name, name));
      if (printer.isDefault && fallback === '') fallback = name;
    }
    const names = listed.map((p) => trimmed(p.name));
    select.value = names.includes(remembered) ? remembered : fallback || names[0];
  }

  function selectedEntries(tab) {
    const ids = tab?.selectedIds ?? new Set();
    return (tab?.items ?? []).filter((entry) => ids.has(entry.id));
  }

  // {entries, error, summary} of the checked scope.
  function resolvePrintScope(tab = session) {
    const items = tab?.items ?? [];
    const checked = scope();
    if (checked === 'selected') {
      const entries = selectedEntries(tab);
      if (entries.length === 0) return { entries: [], error: PRINT_TEXT.noSelection, summary: '' };
      return { entries, error: '', summary: PRINT_TEXT.selectedSummary(entries.length) };
    }
    if (checked === 'range') {
      const { pageNumbers, error } = parsePageRanges($('inpPrintPageRange').value, items.length);
      if (error) return { entries: [], error, summary: '' };
      return {
        entries: pageNumbers.map((n) => items[n - 1]),
        error: '',
        summary: PRINT_TEXT.rangeSummary(pageNumbers.length),
      };
    }
    return { entries: [...items], error: '', summary: PRINT_TEXT.allSummary(items.length) };
  }

  function refreshPrintScope() {
    const range = $('inpPrintPageRange');
    const isRange = scope() === 'range';
    range.disabled = !isRange;
    const { error, summary } = resolvePrintScope();
    const hint = $('printPageRangeHint');
    hint.textContent = error || summary;
    hint.classList.toggle('is-error', Boolean(error));
    $('btnPrintConfirm').disabled = Boolean(error) || printingActive;
    if (isRange && document.activeElement?.name === 'printPageScope') nextFrame(() => range.focus());
  }

  function normalizeCopiesInput() {
    const box = $('inpPrintCopies');
    const n = parseCopyCount(box.value);
    if (!(document.activeElement === box && box.value === '')) box.value = String(n);
    $('chkPrintCollate').disabled = n <= 1;
  }

  async function openPrintDialog(context) {
    const tab = context?.session ?? pageCore.activeSession();
    if (!tab || tab.items.length === 0) {
      ui.showToast(PRINT_TEXT.noPages, 'info');
      return;
    }
    if (isShown($(OVERLAY))) return;
    let printers;
    try {
      printers = await App.ListPrinters();
    } catch (err) {
      ui.showToast(PRINT_TEXT.listFailed(ui.errorText(err)), 'error');
      return;
    }
    session = tab;
    fillPrinters(printers);
    $('printScopeAll').checked = true;
    $('printScopeSelected').disabled = selectedEntries(tab).length === 0;
    $('inpPrintPageRange').value = '';
    normalizeCopiesInput();
    refreshPrintScope();
    $(OVERLAY).hidden = false;
    nextFrame(() => $('btnPrintConfirm')?.focus());
  }

  function closePrintDialog() {
    const dialog = $(OVERLAY);
    if (dialog) dialog.hidden = true;
  }

  async function openSelectedPrinterPreferences() {
    try {
      await App.OpenPrinterPreferences(trimmed($('selPrintPrinter').value));
    } catch (err) {
      ui.showToast(PRINT_TEXT.preferencesFailed(ui.errorText(err)), 'error');
    }
  }

  function showPrintProgress(title, subtitle) {
    $('printProgressTitle').textContent = title;
    $('printProgressSubtitle').textContent = subtitle || PRINT_TEXT.defaultSubtitle;
    $('btnPrintProgressCancel').disabled = false;
    updatePrintProgress(0, subtitle || PRINT_TEXT.defaultMessage);
    $(PROGRESS).hidden = false;
  }

  function updatePrintProgress(percent, message, subtitle) {
    const p = printPercent(percent);
    const whole = Math.round(p);
    $('printProgressBar').style.width = `${p}%`;
    $('printProgressPercent').textContent = `${whole}%`;
    $('printProgressTrack').setAttribute('aria-valuenow', String(whole));
    if (message) {
      $('printProgressMessage').textContent = message;
      ui.setStatus?.(message);
    }
    if (subtitle) $('printProgressSubtitle').textContent = subtitle;
  }

  function hidePrintProgress() {
    $(PROGRESS).hidden = true;
    $('btnPrintProgressCancel').disabled = false;
  }

  function onPrintProgress(payload) {
    if (!isShown($(PROGRESS))) return;
    const percent = typeof payload?.percent === 'number' && Number.isFinite(payload.percent) ? payload.percent : undefined;
    updatePrintProgress(percent, trimmed(payload?.message), printPhaseSubtitle(payload));
  }

  function cancelPrinting() {
    if (!printingActive) return;
    printingActive = false;
    $('btnPrintProgressCancel').disabled = true;
    updatePrintProgress(undefined, PRINT_TEXT.cancelling, PRINT_TEXT.cancellingSubtitle);
    App.CancelPrintJob().catch(() => {});
  }

  function scheduleCleanup(path, cancelled) {
    timers.setTimeout(
      () => {
        App.CleanupPrintPDF(path).catch(() => {});
      },
      cancelled ? CLEANUP_AFTER_CANCEL_MS : CLEANUP_AFTER_MS,
    );
  }

  async function confirmPrint(context) {
    const tab = context?.session ?? session ?? pageCore.activeSession();
    if (!tab || tab.items.length === 0) {
      ui.showToast(PRINT_TEXT.noPages, 'info');
      return;
    }
    const resolved = resolvePrintScope(tab);
    if (resolved.error) {
      ui.showToast(resolved.error, 'error');
      refreshPrintScope();
      if (scope() === 'range') $('inpPrintPageRange').focus();
      return;
    }
    const printer = trimmed($('selPrintPrinter').value);
    const copies = parseCopyCount($('inpPrintCopies').value);
    const collate = copies > 1 && $('chkPrintCollate').checked;
    const list = expandCopies(resolved.entries, copies, collate);
    const n = list.length;
    if (n > PRINT_PAGE_CAP) {
      ui.showToast(PRINT_TEXT.tooMany(n), 'error');
      return;
    }

    closePrintDialog();
    if (printer) storePrinter(printer);
    $('btnPrintConfirm').disabled = true;
    printingActive = true;
    showPrintProgress(PRINT_TEXT.title, PRINT_TEXT.preparing(n));
    ui.setBusy(true, PRINT_TEXT.busyPreparing);

    let path = '';
    let cancelled = false;
    try {
      await App.BeginPrintJob();
      // A cancel sent while the job was being begun can reach the back end first, and the begin
      // then clears it: the page's own flag still knows, so no file is prepared for it.
      if (!printingActive) throw jobError(PRINT_TEXT.cancelledJob, true);
      const result = await App.PreparePrintPDF(toSavePayload(list));
      if (!result?.success || !trimmed(result?.filePath)) {
        throw jobError(trimmed(result?.message) || PRINT_TEXT.notMade, result?.cancelled === true);
      }
      if (!printingActive) throw jobError(PRINT_TEXT.cancelledJob, true);
      path = result.filePath;
      updatePrintProgress(96, PRINT_TEXT.sending(n), PRINT_TEXT.sendingTo(printer));
      await App.PrintPDF(path, printer);
      if (!printingActive) throw jobError(PRINT_TEXT.cancelledJob, true);
      updatePrintProgress(100, PRINT_TEXT.requested(n), PRINT_TEXT.spooled);
      ui.setBusy(false, PRINT_TEXT.sent);
      ui.showToast(PRINT_TEXT.sentToast(printer, n), 'success');
    } catch (err) {
      const text = ui.errorText(err);
      cancelled = isCancellation(err);
      const message = cancelled ? PRINT_TEXT.cancelledStatus : PRINT_TEXT.failed(text);
      ui.setBusy(false, message, { kind: cancelled ? STATUS_KIND.cancelled : STATUS_KIND.error });
      ui.showToast(message, cancelled ? 'success' : 'error');
    } finally {
      printingActive = false;
      // The card goes with the outcome, before the job's end is awaited: a progress report still
      // on its way (the job's last step, or another preparation's) would otherwise replace the
      // outcome in the status line while the card shows.
      hidePrintProgress();
      try {
        await App.EndPrintJob();
      } catch {
        // The job ends with the next start in any case.
      }
      $('btnPrintConfirm').disabled = false;
      if (path) scheduleCleanup(path, cancelled);
    }
  }

  const confirmGuarded = pageCore.documentOperation((context) => confirmPrint(context), PRINT_LABEL, {
    requiresPages: true,
  });

  function wire(registerEscapeCloser) {
    $('btnPrintCloseTop').addEventListener('click', closePrintDialog);
    $('btnPrintCancel').addEventListener('click', closePrintDialog);
    $('btnPrintConfirm').addEventListener('click', () => confirmGuarded());
    $('btnPrintPrinterPreferences').addEventListener('click', openSelectedPrinterPreferences);
    for (const radio of document.querySelectorAll('input[name="printPageScope"]')) {
      radio.addEventListener('change', refreshPrintScope);
    }
    const range = $('inpPrintPageRange');
    range.addEventListener('input', refreshPrintScope);
    range.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      if (!$('btnPrintConfirm').disabled) confirmGuarded();
    });
    const copies = $('inpPrintCopies');
    copies.addEventListener('input', normalizeCopiesInput);
    copies.addEventListener('change', normalizeCopiesInput);
    $('btnPrintProgressCancel').addEventListener('click', cancelPrinting);
    // The card first: Escape while it is open cancels the job, as its button does.
    registerEscapeCloser(PROGRESS, { isOpen: () => isShown($(PROGRESS)), close: cancelPrinting });
    registerEscapeCloser(OVERLAY, closePrintDialog);
  }

  commands.provide({ print: (context) => openPrintDialog(context) });

  return {
    openPrintDialog,
    closePrintDialog,
    confirmPrint: confirmGuarded,
    cancelPrinting,
    onPrintProgress,
    hooks: {
      wireDialogControls: (registerEscapeCloser) => wire(registerEscapeCloser),
      subscribeProgressEvents: () => EventsOn('print:progress', onPrintProgress),
    },
  };
}
