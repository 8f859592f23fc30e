import { afterEach, describe, expect, it, vi } from 'vitest';

import { setProgress } from './progress.js';
import { configureStatus, errorText, isBusy, setBusy, setStatus } from './status.js';

describe('errorText', () => {
  const blank = new Error('');
  const throwing = {
    toString() {
      throw new Error('no text form');
    },
  };
  // [name, error, text]
  const cases = [
    ['nothing', undefined, '알 수 없는 오류'],
    ['null', null, '알 수 없는 오류'],
    ['a text', '파일이 없습니다', '파일이 없습니다'],
    ['an error', new Error('권한이 없습니다'), '권한이 없습니다'],
    ['an object with a message', { message: '시간 초과' }, '시간 초과'],
    ['an error with a blank message', blank, 'Error'],
    ['a number', 404, '404'],
    ['an object without message', { code: 3 }, '[object Object]'],
    ['an object without a text form', throwing, '알 수 없는 오류'],
  ];
  it.each(cases)('of %s', (_name, error, text) => {
    expect(errorText(error)).toBe(text);
  });
});

describe('setBusy', () => {
  afterEach(() => {
    setBusy(false);
    configureStatus({ renderTabStrip: null, refreshButtons: null, refreshPluginSwitcher: null, showResultNote: null });
  });

  function mount() {
    document.body.innerHTML = `
      <span id="statusText"></span>
      <button id="btnAddFiles"></button><button id="btnSave"></button><button id="btnPrint"></button>`;
  }

  it('disables adding, saving and printing while busy and hands back to the button rules after', () => {
    mount();
    const parts = { renderTabStrip: vi.fn(), refreshButtons: vi.fn(), refreshPluginSwitcher: vi.fn(), showResultNote: vi.fn() };
    configureStatus(parts);
    setBusy(true, 'PDF 저장 중…');
    expect(isBusy()).toBe(true);
    expect(document.getElementById('statusText').textContent).toBe('PDF 저장 중…');
    expect(['btnAddFiles', 'btnSave', 'btnPrint'].map((id) => document.getElementById(id).disabled)).toEqual([true, true, true]);
    expect(parts.refreshButtons).not.toHaveBeenCalled();

    setBusy(false, '저장 완료');
    expect(isBusy()).toBe(false);
    expect(document.getElementById('btnAddFiles').disabled).toBe(false);
    expect(parts.refreshButtons).toHaveBeenCalledTimes(1);
    expect(parts.renderTabStrip).toHaveBeenCalledTimes(2);
    expect(parts.refreshPluginSwitcher).toHaveBeenCalledTimes(2);
    expect(parts.showResultNote.mock.calls).toEqual([['저장 완료']]);
  });

  it('leaves the plug-in switcher as it is while a busy text follows another', () => {
    mount();
    const parts = { renderTabStrip: vi.fn(), refreshPluginSwitcher: vi.fn() };
    configureStatus(parts);
    setBusy(true, '앞쪽 페이지를 준비하고 있습니다…');
    setBusy(true, '앞쪽 8페이지를 준비하고 있습니다…');
    expect(document.getElementById('statusText').textContent).toBe('앞쪽 8페이지를 준비하고 있습니다…');
    expect(parts.refreshPluginSwitcher).toHaveBeenCalledTimes(1);
    setBusy(false, '불러왔습니다.');
    setBusy(false, '다시 불러왔습니다.');
    expect(parts.refreshPluginSwitcher).toHaveBeenCalledTimes(3);
    expect(parts.renderTabStrip).toHaveBeenCalledTimes(4);
  });

  it('passes only finished messages on to the settings panel, by their kind, and marks the line', () => {
    mount();
    const note = vi.fn();
    configureStatus({ showResultNote: note });
    // [message, kind given, kind shown] — the words never decide.
    const cases = [
      ['N-up 완료', undefined, 'done'],
      ['용지가 작습니다', 'error', 'error'],
      ['나머지 페이지를 확인합니다', 'busy', 'busy'],
      ['저장이 취소되었습니다.', 'cancelled', 'cancelled'],
      ['', undefined, 'done'],
    ];
    for (const [message, kind, shown] of cases) {
      setBusy(false, message, { kind });
      expect(document.getElementById('statusText').dataset.kind, message).toBe(shown);
    }
    setBusy(false);
    expect(note.mock.calls).toEqual([['N-up 완료']]);
  });

  it.each([
    ['a progress line goes', () => setProgress({ percent: 50, message: '도련 확장 중… (1/1)' }), ''],
    ['the busy text goes', () => {}, ''],
    ['a finished word stays', () => setStatus('1페이지 처리', { kind: 'done' }), '1페이지 처리'],
    ['a failure stays', () => setStatus('실패: 권한', { kind: 'error' }), '실패: 권한'],
  ])('a run ending without a message: %s', (_name, during, shown) => {
    mount();
    setBusy(true, '도련 확장 중…');
    during();
    setBusy(false);
    expect(document.getElementById('statusText').textContent).toBe(shown);
  });

  it('works without any registered part and without the buttons', () => {
    document.body.innerHTML = '<span id="statusText">이전</span>';
    expect(() => setBusy(true)).not.toThrow();
    expect(document.getElementById('statusText').textContent).toBe('이전');
    setStatus('다음');
    expect(document.getElementById('statusText').textContent).toBe('다음');
  });
});
