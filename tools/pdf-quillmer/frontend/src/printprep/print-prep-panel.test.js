// The print-prep-js panel as the program carries it (its view and script) against a fake host.

import { readFileSync } from 'node:fs';
import path from 'node:path';

import { beforeEach, describe, expect, it, vi } from 'vitest';

import { officialScript } from '../extensions/extension-scripts-fixture.js';
import { pluginRunOf } from '../extensions/script-contract.js';

const view = readFileSync(path.resolve(process.cwd(), '..', 'plugins', 'print-prep-js', 'view.html'), 'utf8');
const $ = (id) => document.getElementById(id);
const settle = () => new Promise((r) => setTimeout(r, 0));
const checkedValue = (name) => document.querySelector(`input[name="${name}"]:checked`)?.value;

const pagesOf = (n, selected = []) => Array.from({ length: n }, (_, i) => ({ pageNumber: i + 1, selected: selected.includes(i + 1) }));

function fakeHost({ stored = {}, pages = pagesOf(5, [1, 2, 3, 4, 5]), activePage = 2, ...members } = {}) {
  return {
    getPageSelection: () => ({ pages, selectedPages: [], activePage }),
    showToast: vi.fn(),
    loadSettings: () => stored,
    saveSettings: vi.fn(),
    openSettingsPanel: vi.fn(),
    closeSettingsPanel: vi.fn(),
    inspectPrintPrep: vi.fn(async () => ({ ok: true, findings: [] })),
    applyPrintPrep: vi.fn(async () => ({ ok: true, message: '', notes: [] })),
    ...members,
  };
}

const start = (host) => pluginRunOf(officialScript('plugin', 'print-prep-js')).run(host);

describe('print preparation panel', () => {
  beforeEach(() => {
    document.body.innerHTML = view;
  });

  it('opens with its defaults, reads a stored scope it does not know as the selection', () => {
    const host = fakeHost({ stored: { scope: 'range', parity: 'sideways' } });
    expect(start(host)).toEqual({ settingsOpen: true });
    expect(host.openSettingsPanel).toHaveBeenCalled();
    expect($('printPrepOverlay').hidden).toBe(false);
    expect(checkedValue('printPrepScope')).toBe('selected');
    expect(checkedValue('printPrepParity')).toBe('all');
    expect([$('chkPrintPrepOverprint').checked, $('chkPrintPrepOutline').checked, $('chkPrintPrepSpot').checked]).toEqual([true, false, false]);
    expect($('printPrepSummary').textContent).toBe('적용 범위 5페이지\n고칠 항목: 흰색 오버프린트');
  });

  it('offers the outline fix and keeps it from the stored settings', () => {
    const host = fakeHost({ stored: { outlineFonts: true, clearWhiteOverprint: false } });
    start(host);
    expect($('chkPrintPrepOutline').disabled).toBe(false);
    expect($('chkPrintPrepOutline').checked).toBe(true);
    expect($('printPrepSummary').textContent).toBe('적용 범위 5페이지\n고칠 항목: 글꼴 윤곽선');
    $('btnPrintPrepApply').click();
    expect(host.applyPrintPrep).toHaveBeenCalledWith(expect.objectContaining({ outlineFonts: true, clearWhiteOverprint: false }));
  });

  it('with no fix ticked disables both apply buttons but not the inspection', () => {
    const host = fakeHost({ stored: { clearWhiteOverprint: false, spotToCMYK: 0 } });
    start(host);
    expect($('printPrepSummary').textContent).toBe('적용 범위 5페이지\n고칠 항목: 선택 안 함');
    expect($('btnPrintPrepApply').disabled).toBe(true);
    expect($('btnPrintPrepNewTab').disabled).toBe(true);
    expect($('btnPrintPrepInspect').disabled).toBe(false);
    $('chkPrintPrepSpot').click();
    expect($('btnPrintPrepApply').disabled).toBe(false);
    expect($('printPrepSummary').textContent).toBe('적용 범위 5페이지\n고칠 항목: 별색 CMYK');
    expect(host.saveSettings).toHaveBeenLastCalledWith({
      scope: 'selected',
      parity: 'all',
      clearWhiteOverprint: false,
      outlineFonts: false,
      spotToCMYK: true,
    });
  });

  it('lists the findings of the odd pages by level, with their pages and details', async () => {
    const inspectPrintPrep = vi.fn(async () => ({
      ok: true,
      findings: [
        { level: 'danger', title: '글꼴 누락', detail: 'Foo', pages: [1, 3] },
        { level: 'new-level', title: '참고 사항', detail: '', pages: [] },
        { level: 'ok', title: '판형', pages: [5] },
      ],
    }));
    const host = fakeHost({ inspectPrintPrep });
    start(host);
    document.querySelector('input[name="printPrepParity"][value="odd"]').click();
    expect($('printPrepSummary').textContent).toBe('적용 범위 3페이지\n고칠 항목: 흰색 오버프린트');
    $('btnPrintPrepInspect').click();
    await settle();
    expect(inspectPrintPrep.mock.calls[0][0]).toMatchObject({ scope: 'selected', parity: 'odd', resultDestination: 'current' });
    expect($('printPrepFindings').textContent).toBe('위험 · 글꼴 누락 (1, 3쪽)\nFoo\n\n참고 · 참고 사항\n\n정상 · 판형 (5쪽)');
  });

  it('sends only the active page for the current scope and shows the result with its notes', async () => {
    const applyPrintPrep = vi.fn(async () => ({ ok: true, message: '1페이지 수정 · 2페이지 유지', notes: ['2쪽: 흰색 오버프린트 1곳 해제.'] }));
    const host = fakeHost({ applyPrintPrep, stored: { scope: 'current' } });
    start(host);
    $('btnPrintPrepNewTab').click();
    await settle();
    // The switches are read before the run disables the panel's controls.
    expect(applyPrintPrep.mock.calls[0][0]).toEqual({
      scope: 'current',
      parity: 'all',
      pageNumbers: [2],
      resultDestination: 'newTab',
      clearWhiteOverprint: true,
      outlineFonts: false,
      spotToCMYK: false,
    });
    expect($('printPrepResult').hidden).toBe(false);
    expect($('printPrepResult').textContent).toBe('1페이지 수정 · 2페이지 유지\n2쪽: 흰색 오버프린트 1곳 해제.');
  });

  it('an error of the back end shows in the panel and as an error toast', async () => {
    const host = fakeHost({ inspectPrintPrep: vi.fn(async () => Promise.reject(new Error('검사 실패'))) });
    start(host);
    $('btnPrintPrepInspect').click();
    await settle();
    expect($('printPrepFindings').textContent).toBe('검사 실패');
    expect(host.showToast).toHaveBeenCalledWith('검사 실패', 'error');
    expect($('btnPrintPrepInspect').disabled).toBe(false);
  });

  it('Escape collapses the panel but not while it is busy, and never finishes it', async () => {
    let answer;
    const host = fakeHost({ inspectPrintPrep: vi.fn(() => new Promise((r) => (answer = r))) });
    start(host);
    const toggle = document.createElement('button');
    toggle.className = 'inspector-collapse-toggle';
    const collapsed = vi.fn();
    toggle.addEventListener('click', collapsed);
    $('printPrepOverlay').querySelector('.modal-header').append(toggle);

    $('btnPrintPrepInspect').click();
    const busyEscape = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    document.dispatchEvent(busyEscape);
    expect(busyEscape.defaultPrevented).toBe(true);
    expect(collapsed).not.toHaveBeenCalled();
    expect($('btnPrintPrepApply').disabled).toBe(true);
    answer({ ok: true, findings: [], message: '문제 없음' });
    await settle();
    expect($('printPrepFindings').textContent).toBe('문제 없음');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));
    expect(collapsed).toHaveBeenCalledTimes(1);
    expect($('printPrepOverlay').hidden).toBe(false);
    expect(host.closeSettingsPanel).not.toHaveBeenCalled();

    $('printPrepOverlay')._printPrepFinish();
    expect($('printPrepOverlay').hidden).toBe(true);
    expect(host.closeSettingsPanel).toHaveBeenCalled();
    expect($('printPrepOverlay')._printPrepRefresh).toBeUndefined();
  });
});
