import { describe, expect, it } from 'vitest';

import { AI_REDACT_LIMIT, redactAIDetails } from './ai-redact.js';

const HIDDEN = '[인증 정보 숨김]';
const LONG = '[긴 데이터 생략]';

describe('redactAIDetails', () => {
  it('hides every credential form, in any case, and leaves near misses', () => {
    const cases = [
      ['OpenAI secret key', 'key sk-proj_ABCdef12 sent', `key ${HIDDEN} sent`],
      ['secret key prefix too short', 'sk-1234567', 'sk-1234567'],
      ['Google API key', 'AIzaSyA1234567890ab!', `${HIDDEN}!`],
      ['Google prefix too short', 'AIza12345678901', 'AIza12345678901'],
      ['bearer token', 'Bearer abc.def-ghi next', `${HIDDEN} next`],
      ['authorization header with its bearer token', 'Authorization: Bearer abc123', HIDDEN],
      ['api_key=', 'url?api_key=XYZ&x', `url?${HIDDEN}`],
      ['API-KEY: quoted', 'API-KEY: "XYZ", next', `${HIDDEN}", next`],
      ['apikey', 'apikey=1', HIDDEN],
      ['token before a comma', 'token:t0k,rest', `${HIDDEN},rest`],
      ['secret with spaces', 'secret = hush}', `${HIDDEN}}`],
      ['a word without a value', 'token expired', 'token expired'],
    ];
    for (const [name, text, want] of cases) expect(redactAIDetails(text), name).toBe(want);
  });

  it('hides runs of 100 or more base64 characters, keeps 99, and cuts the text to 5,000 units', () => {
    expect(redactAIDetails(`a ${'Q'.repeat(100)} b`)).toBe(`a ${LONG} b`);
    expect(redactAIDetails('Q+/='.repeat(25))).toBe(LONG);
    const kept = 'Q'.repeat(99);
    expect(redactAIDetails(kept)).toBe(kept);
    const long = '가 '.repeat(3000);
    expect(redactAIDetails(long)).toHaveLength(AI_REDACT_LIMIT);
    expect(redactAIDetails(undefined)).toBe('');
    expect(redactAIDetails(null)).toBe('');
  });

  // A pattern that backtracks over this text would take hours, not the milliseconds a linear
  // scan takes: the test's own time-out, generous for a loaded machine, catches it without
  // holding a linear scan to a clock.
  it('ends on a long run that almost looks like a credential', { timeout: 60_000 }, () => {
    const text = `token:${'x'.repeat(200_000)} ${'sk-'.repeat(50_000)}`;
    expect(redactAIDetails(text)).toBe(`${HIDDEN} ${HIDDEN}`);
  });
});
