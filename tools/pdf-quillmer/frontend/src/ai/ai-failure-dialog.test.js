import { beforeEach, describe, expect, it } from 'vitest';

import { loadWorkspaceMarkup } from '../shell/boot-page-fixture.js';
import { closeAIFailureDialog, copyAIFailureDetails, isAIFailureDialogOpen, showAIFailureDialog, wireAIFailureDialog } from './ai-failure-dialog.js';

const $ = (id) => document.getElementById(id);
const rateLimited = {
  provider: 'openai',
  model: 'gpt-image-2',
  category: 'rate_limit',
  httpStatus: 429,
  title: 'AI 요청이 잠시 제한됐습니다',
  message: '요청이 많거나 API 사용 한도에 도달했습니다.',
  action: '잠시 기다린 뒤 다시 실행하고, 계속되면 결제·사용 한도를 확인하세요.',
  details: `제공사: openai\nAuthorization: Bearer sk-abcdefghijkl\n${'A'.repeat(120)}\n자동 재요청: 하지 않음`,
};

beforeEach(() => {
  closeAIFailureDialog();
  loadWorkspaceMarkup();
  wireAIFailureDialog();
});

describe('the AI failure dialog', () => {
  it('shows the failure with its HTTP status, cleaned details and cost line, and resolves when accepted', async () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    let closed = false;
    const shown = showAIFailureDialog(rateLimited, { usages: [{ status: 'estimated', estimatedUSD: 0.0123 }, { status: 'unknown' }] }).then(() => {
      closed = true;
    });
    expect(isAIFailureDialogOpen()).toBe(true);
    expect($('aiErrorTitle').textContent).toBe('AI 요청이 잠시 제한됐습니다');
    expect($('aiErrorCode').textContent).toBe('HTTP 429');
    expect($('aiErrorAction').textContent).toBe(rateLimited.action);
    expect($('aiErrorCost').hidden).toBe(false);
    expect($('aiErrorCost').textContent).toBe('확인된 예상 사용액: $0.01230 USD · 금액 미확인 1건. 실제 청구액은 제공사에서 확인하세요.');
    expect($('aiErrorDetails').value).toBe('제공사: openai\n[인증 정보 숨김]\n[긴 데이터 생략]\n자동 재요청: 하지 않음');
    $('btnAIErrorAccept').click();
    await shown;
    expect(closed).toBe(true);
    expect($('aiErrorOverlay').hidden).toBe(true);
    expect($('aiErrorDetails').value).toBe('');
    expect(document.activeElement).toBe(opener);
  });

  it('fills what a failure leaves out, hides the cost without usages, and a second failure closes the first', async () => {
    const first = showAIFailureDialog({ details: 'x' }, []);
    expect($('aiErrorTitle').textContent).toBe('AI 응답 오류');
    expect($('aiErrorMessage').textContent).toBe('AI 응답을 처리하지 못했습니다.');
    expect($('aiErrorAction').textContent).toBe('상세 로그를 확인하세요.');
    expect($('aiErrorCode').textContent).toBe('AI 처리 오류');
    expect($('aiErrorCost').hidden).toBe(true);
    const second = showAIFailureDialog(rateLimited, [{ status: 'unknown' }]);
    await first; // resolved by the second opening
    expect($('aiErrorCode').textContent).toBe('HTTP 429');
    expect($('aiErrorCost').textContent).toBe('사용량을 받지 못해 비용을 확인할 수 없습니다. 0달러를 뜻하지 않습니다. 제공사 사용 내역을 확인하세요.');
    closeAIFailureDialog();
    await second;
  });

  it('copies the details, or selects them when the clipboard refuses', async () => {
    showAIFailureDialog(rateLimited);
    const written = [];
    await copyAIFailureDetails({ writeText: async (text) => written.push(text) });
    expect(written).toEqual([$('aiErrorDetails').value]);
    expect($('aiErrorCopyStatus').textContent).toBe('상세 로그를 복사했습니다.');
    await copyAIFailureDetails({ writeText: async () => Promise.reject(new Error('denied')) });
    expect($('aiErrorCopyStatus').textContent).toBe('상세 로그를 선택했습니다. Ctrl+C로 복사하세요.');
    expect(document.activeElement).toBe($('aiErrorDetails'));
    closeAIFailureDialog();
  });
});
