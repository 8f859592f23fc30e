import { describe, expect, it, vi } from 'vitest';

import { fakeApp, makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { createPrintDialog } from './print-dialog.js';

const $ = (id) => document.getElementById(id);
const pages = (n) => Array.from({ length: n }, (_, i) => pageEntry(`p${i + 1}`, { pageNo: i + 1 }));

// The dialog over a fake bridge that records the job's calls in order.
function setup(overrides = {}) {
  const calls = [];
  const record = (name, answer) =>
    vi.fn(async (...args) => {
      calls.push([name, ...args]);
      return typeof answer === 'function' ? answer(...args) : answer;
    });
  const App = fakeApp({
    ListPrinters: record('ListPrinters', [
      { name: 'office', isDefault: true },
      { name: 'lab', isDefault: false },
    ]),
    BeginPrintJob: record('BeginPrintJob', null),
    PreparePrintPDF: record('PreparePrintPDF', (items) => ({ success: true, filePath: '/tmp/print-1.pdf', pageCount: items.length })),
    PrintPDF: record('PrintPDF', null),
    EndPrintJob: record('EndPrintJob', null),
    CancelPrintJob: record('CancelPrintJob', null),
    CleanupPrintPDF: record('CleanupPrintPDF', null),
    ...overrides,
  });
  const env = makePageCore({ App });
  const stored = new Map();
  const storage = { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => stored.set(k, v) };
  const timers = { setTimeout: vi.fn() };
  const commands = { provide: vi.fn() };
  const printing = createPrintDialog({ App, EventsOn: () => () => {}, pageCore: env.api, commands, ui: env.ui, storage, timers });
  printing.hooks.wireDialogControls(() => {});
  return { env, calls, stored, timers, printing, toasts: env.toasts };
}

const jobCalls = (calls) => calls.filter(([name]) => name !== 'ListPrinters');

// A rejection as the bridge makes it: the text and the back end's kind.
const kindError = (message, kind) => Object.assign(new Error(message), { kind });

describe('the print job of the dialog', () => {
  it('prints the range with its collated copies as one job, then cleans the file up a minute later', async () => {
    const { env, calls, stored, timers, printing, toasts } = setup();
    openTabWith(env.api, pages(3));
    await printing.openPrintDialog();
    expect($('printOverlay').hidden).toBe(false);
    expect($('selPrintPrinter').value).toBe('office');
    $('printScopeRange').checked = true;
    $('inpPrintPageRange').value = '1,3';
    $('inpPrintCopies').value = '2';
    await printing.confirmPrint();

    const job = jobCalls(calls);
    expect(job.map(([name]) => name)).toEqual(['BeginPrintJob', 'PreparePrintPDF', 'PrintPDF', 'EndPrintJob']);
    expect(job[1][1].map((item) => item.pageNo)).toEqual([1, 3, 1, 3]);
    expect(job[1][1].every((item) => item.thumbnailJpeg === '')).toBe(true);
    expect(job[2].slice(1)).toEqual(['/tmp/print-1.pdf', 'office']);
    expect(toasts.at(-1)).toEqual({ message: '인쇄 요청을 보냈습니다.\n프린터: office\n페이지: 4', type: 'success' });
    expect(stored.get('pdf-merge-last-printer')).toBe('office');
    expect($('printProgressOverlay').hidden).toBe(true);
    expect($('btnPrintConfirm').disabled).toBe(false);
    expect(timers.setTimeout).toHaveBeenCalledTimes(1);
    expect(timers.setTimeout.mock.calls[0][1]).toBe(60000);
  });

  it.each([
    ['the file is not made', { PreparePrintPDF: async () => ({ success: false, message: '' }) }, '인쇄 실패: 인쇄용 PDF를 만들지 못했습니다.', 'error', null],
    [
      'preparing was cancelled',
      { PreparePrintPDF: async () => ({ success: false, message: '인쇄가 취소되었습니다.', cancelled: true }) },
      '인쇄를 취소했습니다.',
      'success',
      null,
    ],
    [
      'the printer refused',
      { PrintPDF: async () => Promise.reject(kindError('프린터 "office"로 인쇄하지 못했습니다: stopped', 'failed')) },
      '인쇄 실패: 프린터 "office"로 인쇄하지 못했습니다: stopped',
      'error',
      60000,
    ],
    [
      'the delivery was cancelled',
      { PrintPDF: async () => Promise.reject(kindError('인쇄가 취소되었습니다', 'cancelled')) },
      '인쇄를 취소했습니다.',
      'success',
      1000,
    ],
    // The kind decides, never the words.
    [
      'a failure that speaks of cancelling',
      { PrintPDF: async () => Promise.reject(kindError('취소할 수 없는 작업입니다', 'failed')) },
      '인쇄 실패: 취소할 수 없는 작업입니다',
      'error',
      60000,
    ],
    [
      'a file not made that speaks of cancelling',
      { PreparePrintPDF: async () => ({ success: false, message: '취소선 글꼴을 읽지 못했습니다' }) },
      '인쇄 실패: 취소선 글꼴을 읽지 못했습니다',
      'error',
      null,
    ],
  ])('when %s: the toast, the job ended and the clean-up timer', async (_name, overrides, message, type, cleanupAfter) => {
    const { env, calls, timers, printing, toasts } = setup(overrides);
    openTabWith(env.api, pages(2));
    await printing.openPrintDialog();
    await printing.confirmPrint();
    expect(toasts.at(-1)).toEqual({ message, type });
    expect(jobCalls(calls).at(-1)[0]).toBe('EndPrintJob');
    expect(timers.setTimeout.mock.calls.map((c) => c[1])).toEqual(cleanupAfter === null ? [] : [cleanupAfter]);
  });

  it('a cancel while the job is being begun prepares no file and ends the job cancelled', async () => {
    let begun;
    const { env, calls, printing, toasts } = setup({
      BeginPrintJob: vi.fn(() => new Promise((resolve) => (begun = resolve))),
    });
    openTabWith(env.api, pages(2));
    await printing.openPrintDialog();
    const job = printing.confirmPrint();
    await vi.waitFor(() => expect(begun).toBeTypeOf('function'));
    $('btnPrintProgressCancel').click();
    begun(null);
    await job;
    expect(jobCalls(calls).map(([name]) => name)).toEqual(['CancelPrintJob', 'EndPrintJob']);
    expect(toasts.at(-1)).toEqual({ message: '인쇄를 취소했습니다.', type: 'success' });
    expect($('printProgressOverlay').hidden).toBe(true);
  });

  // The job's last step, or another preparation's, can reach the page after the answer.
  it('a progress report that comes after the outcome, while the job is being ended, leaves the outcome shown', async () => {
    let ended;
    const { env, printing, toasts } = setup({
      PreparePrintPDF: async () => ({ success: false, message: '인쇄가 취소되었습니다.', cancelled: true }),
      EndPrintJob: vi.fn(() => new Promise((resolve) => (ended = resolve))),
    });
    openTabWith(env.api, pages(2));
    await printing.openPrintDialog();
    const job = printing.confirmPrint();
    await vi.waitFor(() => expect(ended).toBeTypeOf('function'));
    env.ui.setStatus.mockClear();
    printing.onPrintProgress({ phase: 'merge', percent: 40, message: '인쇄용 PDF를 결합하는 중' });
    ended(null);
    await job;
    expect(env.ui.setStatus).not.toHaveBeenCalled();
    expect(toasts.at(-1)).toEqual({ message: '인쇄를 취소했습니다.', type: 'success' });
    expect($('printProgressOverlay').hidden).toBe(true);
  });

  it('refuses more pages than one call may carry, copies included, before any job', async () => {
    const { env, calls, printing, toasts } = setup();
    openTabWith(env.api, pages(30));
    await printing.openPrintDialog();
    $('inpPrintCopies').value = '999';
    await printing.confirmPrint();
    expect(toasts.at(-1).type).toBe('error');
    expect(toasts.at(-1).message).toContain('29970페이지');
    expect(jobCalls(calls)).toEqual([]);
    expect($('printOverlay').hidden).toBe(false);
  });
});
