// What the page tells about the cost of AI requests: the sum of the estimates the back end made
// from the providers' token counts, and how many requests had no estimate (which is never read as
// zero dollars). Pure text; the failure dialog's cost line and the usage card show it.

export const USAGE_TEXT = Object.freeze({
  costKnown: (sum, unknown) => `확인된 예상 사용액: $${sum} USD${unknown > 0 ? ` · 금액 미확인 ${unknown}건` : ''}. 실제 청구액은 제공사에서 확인하세요.`,
  costUnknown: '사용량을 받지 못해 비용을 확인할 수 없습니다. 0달러를 뜻하지 않습니다. 제공사 사용 내역을 확인하세요.',
  cardTitle: 'AI API 사용 내역',
  total: (sum) => `총 예상 사용액: $${sum} USD`,
  knownTotal: (sum) => `확인 가능한 금액 합계: $${sum} USD`,
  noTotal: '예상 사용액을 확인하지 못했습니다.',
  line: (n, model, estimate) => `${n}. ${model} · ${estimate === null ? '금액 확인 불가' : `예상 $${estimate}`}`,
  unknownNote: (n) => `사용량 미확인 ${n}건은 0달러가 아닙니다. 오류가 발생한 요청도 제공사에서 요금이 청구될 수 있습니다.`,
  closing: '반환된 사용량과 공식 단가에 따른 예상 금액입니다. 실제 청구액은 API 제공사에서 확인하세요.',
});

const dollars = (value) => value.toFixed(5);

export const isEstimated = (usage) => usage?.status === 'estimated' && Number.isFinite(usage?.estimatedUSD);

// {estimated: count, unknown: count, sum: the estimates' total}
export function summariseUsages(usages = []) {
  const list = Array.isArray(usages) ? usages : [];
  const estimated = list.filter(isEstimated);
  return {
    estimated: estimated.length,
    unknown: list.length - estimated.length,
    sum: estimated.reduce((total, usage) => total + usage.estimatedUSD, 0),
  };
}

// The failure dialog's cost line; null (hidden) without usages.
export function failureCostLine(usages = []) {
  if (!Array.isArray(usages) || usages.length === 0) return null;
  const { estimated, unknown, sum } = summariseUsages(usages);
  return estimated > 0 ? USAGE_TEXT.costKnown(dollars(sum), unknown) : USAGE_TEXT.costUnknown;
}

// The usage card's lines, top to bottom.
export function usageSummaryLines(usages = []) {
  const list = Array.isArray(usages) ? usages : [];
  const { estimated, unknown, sum } = summariseUsages(list);
  const lines = [];
  if (estimated === 0) lines.push(USAGE_TEXT.noTotal);
  else lines.push(unknown === 0 ? USAGE_TEXT.total(dollars(sum)) : USAGE_TEXT.knownTotal(dollars(sum)));
  list.forEach((usage, i) => lines.push(USAGE_TEXT.line(i + 1, usage?.model ?? '', isEstimated(usage) ? dollars(usage.estimatedUSD) : null)));
  if (unknown > 0) lines.push(USAGE_TEXT.unknownNote(unknown));
  lines.push(USAGE_TEXT.closing);
  return lines;
}

// Shows the usage card (one button) and resolves once it closes.
export async function showAIUsageSummary(usages, { confirmCard }) {
  await confirmCard({ title: USAGE_TEXT.cardTitle, message: usageSummaryLines(usages).join('\n'), singleAction: true, focusAccept: true });
}
