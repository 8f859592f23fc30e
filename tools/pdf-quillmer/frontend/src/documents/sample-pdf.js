// Sample PDFs ("샘플 페이지 생성"): the back end writes 1 to 5000 numbered A4 pages under a free
// name in the user's documents folder, and the page appends them at once to the active tab (a
// new tab when none is open) as one "PDF 추가" step.
//
// `env`: App (CreateSamplePDF), pageCore (documentOperation, activeSession), ui {showToast,
// errorText}, hooks (the docking hooks), loadPdfPagesIntoTab(paths, insertIndex, tabId) of the
// opening part.

import { $, mountMarkup, nextFrame } from '../lib/dom.js';
import { DOCKED_CLASS } from '../pages/docking.js';
import { toSavePayload } from '../pages/save-payload.js';
import sampleMarkup from './sample-pdf.html?raw';

const OVERLAY = 'samplePageOverlay';
export const SAMPLE_LABEL = '샘플 페이지 생성';
export const SAMPLE_MAX = 5000;
const DEFAULT_COUNT = 10;

export const SAMPLE_TEXT = Object.freeze({
  badCount: '페이지 수는 1~5000 사이의 정수로 입력하세요.',
  creating: '생성 중…',
  create: '생성',
  noPath: '생성된 샘플 PDF 경로가 없습니다.',
  saved: (n) => `샘플 PDF ${n}페이지를 저장하고 열었습니다.`,
  failed: (error) => `샘플 PDF 생성 실패: ${error}`,
  cancelled: '저장이 취소되었습니다.',
});

export function mountSampleDialog(doc = document) {
  mountMarkup(sampleMarkup, doc);
}

// The count as typed: a base-10 integer from 1 to 5000, else null.
export function readSampleCount(text) {
  const trimmed = String(text ?? '').trim();
  if (!/^[+]?\d+$/.test(trimmed)) return null;
  const n = Number.parseInt(trimmed, 10);
  return n >= 1 && n <= SAMPLE_MAX ? n : null;
}

export function createSamplePdf({ App, pageCore, ui, hooks, loadPdfPagesIntoTab }) {
  let creating = false;
  const field = () => $('inpSamplePageCount');
  const docked = () => $(OVERLAY)?.classList.contains(DOCKED_CLASS) === true;

  function openSampleDialog() {
    const dialog = $(OVERLAY);
    if (!dialog) return false;
    hooks.call('beforeDialogOpen');
    const input = field();
    if (input && !(Number(input.value) >= 1)) input.value = String(DEFAULT_COUNT);
    hooks.call('openInspector', OVERLAY);
    dialog.hidden = false;
    nextFrame(() => {
      field()?.focus();
      field()?.select?.();
    });
    return true;
  }

  function closeSampleDialog() {
    if (creating) return;
    const dialog = $(OVERLAY);
    if (!dialog || dialog.hidden) return;
    dialog.hidden = true;
    hooks.call('closeInspector', OVERLAY);
  }

  async function openSamplePdf(path, tab) {
    const trimmed = String(path ?? '').trim();
    if (trimmed === '') throw new Error(SAMPLE_TEXT.noPath);
    return loadPdfPagesIntoTab([trimmed], tab.items.length, tab.id);
  }

  const createBody = pageCore.documentOperation(
    // Failures are the dialog's toast, not the guard's card: the dialog stays open for a retry.
    async (_context, count) => {
      try {
        const tab = pageCore.activeSession();
        const result = await App.CreateSamplePDF(count, toSavePayload(tab?.items ?? []));
        if (!result?.success) {
          const message = String(result?.message ?? '').trim();
          if (message && message !== SAMPLE_TEXT.cancelled) ui.showToast(message, 'info');
          return false;
        }
        if (!docked()) closeDialogNow();
        await openSamplePdf(result.filePath, tab);
        ui.showToast(String(result.message ?? '').trim() || SAMPLE_TEXT.saved(count), 'success');
        return true;
      } catch (err) {
        ui.showToast(SAMPLE_TEXT.failed(ui.errorText(err)), 'error');
        return false;
      }
    },
    SAMPLE_LABEL,
    { ensureSession: true },
  );

  function closeDialogNow() {
    const dialog = $(OVERLAY);
    if (dialog) dialog.hidden = true;
    hooks.call('closeInspector', OVERLAY);
  }

  async function createSamplePdfCommand() {
    if (creating) return false;
    const count = readSampleCount(field()?.value);
    if (count === null) {
      ui.showToast(SAMPLE_TEXT.badCount, 'error');
      field()?.focus();
      field()?.select?.();
      return false;
    }
    const button = $('btnSamplePageCreate');
    creating = true;
    if (button) {
      button.disabled = true;
      button.textContent = SAMPLE_TEXT.creating;
    }
    try {
      return await createBody(count);
    } finally {
      creating = false;
      if (button) {
        button.disabled = false;
        button.textContent = SAMPLE_TEXT.create;
      }
    }
  }

  function wireSampleDialog(registerEscapeCloser) {
    registerEscapeCloser?.(OVERLAY, closeSampleDialog);
    $('btnSamplePageCancel')?.addEventListener('click', closeSampleDialog);
    $('btnSamplePageCloseTop')?.addEventListener('click', closeSampleDialog);
    $('btnSamplePageCreate')?.addEventListener('click', () => createSamplePdfCommand());
    field()?.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      createSamplePdfCommand();
    });
  }

  return { openSampleDialog, closeSampleDialog, createSamplePdfCommand, wireSampleDialog };
}
