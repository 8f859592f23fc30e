import { beforeEach, describe, expect, it, vi } from 'vitest';

import { makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { createPageExtract, extractPlan, normalizeExtractInput } from './page-extract.js';

const $ = (id) => document.getElementById(id);
const pages = (n) => Array.from({ length: n }, (_, i) => pageEntry(`p${i + 1}`, { pageNo: i + 1 }));

describe('the typed page numbers', () => {
  it.each([
    ['3，4\n7', '3,4,7'],
    ['3、4', '3,4'],
    ['\n\n3\r\n\r\n4\n', '3,4'],
    [' ,, 3 ,,, 4, ', '3 , 4'],
    ['11-21, 31,32', '11-21, 31,32'],
  ])('%j reads as %j', (typed, normalized) => {
    expect(normalizeExtractInput(typed)).toBe(normalized);
  });

  it.each([
    ['3，4\n7', 10, ['p3', 'p4', 'p7'], ''],
    ['7, 3-4, 3', 10, ['p7', 'p3', 'p4'], ''],
    ['', 10, [], '추출할 페이지 번호를 입력하세요.'],
    ['，\n', 10, [], '추출할 페이지 번호를 입력하세요.'],
    ['5-3', 10, [], '시작 페이지가 마지막 페이지보다 큽니다: 5-3'],
    ['11', 10, [], '페이지는 1~10 범위로 입력하세요.'],
    ['3, x', 10, [], '페이지 번호를 확인하세요: x'],
  ])('%j of %d pages', (typed, count, ids, error) => {
    const plan = extractPlan(typed, pages(count));
    expect(plan.error).toBe(error);
    expect(plan.pages.map((e) => e.id)).toEqual(ids);
  });
});

describe('the page-extraction dialog', () => {
  let env;
  let extract;
  let save;

  beforeEach(() => {
    env = makePageCore();
    save = vi.fn(async () => true);
    extract = createPageExtract({ pageCore: env.api, ui: env.ui, hooks: env.hooks, saveSelectedPages: save });
    extract.wirePageExtract();
  });

  it('counts as the user types and saves the pages of the tab it was opened for, in the order typed', async () => {
    const source = openTabWith(env.api, pages(8), '원본');
    expect(extract.openPageExtract()).toBe(true);
    expect($('pageExtractOverlay').hidden).toBe(false);
    expect($('pageExtractCount').textContent).toBe('(0개 페이지)');
    expect($('pageExtractHint').textContent).toBe('현재 문서 8페이지. 예: 3,4,11-21, 31,32');

    const field = $('inpPageExtract');
    field.value = '5，2\n2-3';
    field.dispatchEvent(new Event('input'));
    expect($('pageExtractCount').textContent).toBe('(3개 페이지)');
    expect($('pageExtractHint').textContent).toBe('3페이지를 입력한 순서대로 저장합니다.');
    field.value = '9';
    field.dispatchEvent(new Event('input'));
    expect($('pageExtractCount').textContent).toBe('');
    expect($('pageExtractHint').textContent).toBe('페이지는 1~8 범위로 입력하세요.');

    // Another tab becomes active meanwhile: the numbers still mean the first tab's pages.
    openTabWith(env.api, pages(2), '다른 탭');
    field.value = '8, 1';
    $('btnPageExtractDelete').click();
    await vi.waitFor(() => expect(save).toHaveBeenCalled());
    const [entries, dragged, folder, options] = save.mock.calls[0];
    expect(entries).toEqual([source.items[7], source.items[0]]);
    expect([dragged, folder, options]).toEqual([false, '', { removeAfterSave: true, sourceSessionId: source.id }]);
  });

  it('refuses a tab without pages and an empty field, and saves nothing then', async () => {
    openTabWith(env.api, [], '빈 탭');
    expect(extract.openPageExtract()).toBe(false);
    expect(env.toasts.at(-1)).toEqual({ message: '추출할 페이지가 없습니다.', type: 'info' });
    openTabWith(env.api, pages(3));
    extract.openPageExtract();
    expect(await extract.applyPageExtract(false)).toBe(false);
    expect(env.toasts.at(-1)).toEqual({ message: '추출할 페이지 번호를 입력하세요.', type: 'error' });
    expect(save).not.toHaveBeenCalled();
    $('btnPageExtractCancel').click();
    expect($('pageExtractOverlay').hidden).toBe(true);
  });
});
