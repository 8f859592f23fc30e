import { describe, expect, it } from 'vitest';

import { failureCostLine, usageSummaryLines } from './ai-usage.js';

const estimated = (usd, model = 'gpt-image-2') => ({ model, status: 'estimated', estimatedUSD: usd });
const unknown = (model = 'gemini-3-pro-image') => ({ model, status: 'unknown' });

describe('the cost of AI requests', () => {
  it('tells the failure dialog the estimated sum and the unpriced count, or that nothing is known', () => {
    expect(failureCostLine([])).toBeNull();
    expect(failureCostLine([estimated(0.0123), unknown()])).toBe('확인된 예상 사용액: $0.01230 USD · 금액 미확인 1건. 실제 청구액은 제공사에서 확인하세요.');
    expect(failureCostLine([estimated(0.0705), estimated(0.248)])).toBe('확인된 예상 사용액: $0.31850 USD. 실제 청구액은 제공사에서 확인하세요.');
    // "estimated" without a finite figure is not an estimate.
    expect(failureCostLine([unknown(), { status: 'estimated', estimatedUSD: Number.NaN }])).toBe(
      '사용량을 받지 못해 비용을 확인할 수 없습니다. 0달러를 뜻하지 않습니다. 제공사 사용 내역을 확인하세요.',
    );
  });

  it('lists every request on the usage card, numbered, with what its sum means', () => {
    expect(usageSummaryLines([estimated(0.0705), estimated(0.248, 'gemini-3-pro-image')])).toEqual([
      '총 예상 사용액: $0.31850 USD',
      '1. gpt-image-2 · 예상 $0.07050',
      '2. gemini-3-pro-image · 예상 $0.24800',
      '반환된 사용량과 공식 단가에 따른 예상 금액입니다. 실제 청구액은 API 제공사에서 확인하세요.',
    ]);
    expect(usageSummaryLines([estimated(0.0705), unknown()])).toEqual([
      '확인 가능한 금액 합계: $0.07050 USD',
      '1. gpt-image-2 · 예상 $0.07050',
      '2. gemini-3-pro-image · 금액 확인 불가',
      '사용량 미확인 1건은 0달러가 아닙니다. 오류가 발생한 요청도 제공사에서 요금이 청구될 수 있습니다.',
      '반환된 사용량과 공식 단가에 따른 예상 금액입니다. 실제 청구액은 API 제공사에서 확인하세요.',
    ]);
    expect(usageSummaryLines([unknown()])[0]).toBe('예상 사용액을 확인하지 못했습니다.');
  });
});
