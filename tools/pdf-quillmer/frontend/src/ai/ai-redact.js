// The page's own cleaning of AI failure details before they are shown or copied. The back end
// cleans them already; this second pass covers texts that the page builds itself (an exception's
// message) and anything a later back end might let through.
//
// The credential alternatives are the back end's (an OpenAI secret key, a Google API key, a
// bearer token, or a key, authorization, token or secret word with its value), matched without
// regard to case; white space is the back end's too (space, tab, line feed, form feed, carriage
// return), not every Unicode space JavaScript's \s knows.

const SPACE = '[ \\t\\n\\f\\r]';
const NOT_SPACE = '[^ \\t\\n\\f\\r]';
// "Authorization: Bearer <token>" hides the token, not only the word before it.
const CREDENTIAL_PATTERN = new RegExp(
  [
    'sk-[A-Za-z0-9_-]{8,}',
    'AIza[A-Za-z0-9_-]{12,}',
    `Bearer${SPACE}+${NOT_SPACE}+`,
    `(?:api[_ -]?key|authorization|token|secret)${SPACE}*[=:]${SPACE}*['"]?(?:bearer${SPACE}+${NOT_SPACE}+|[^ \\t\\n\\f\\r,'"}]+)`,
  ].join('|'),
  'gi',
);
const LONG_DATA_PATTERN = /[A-Za-z0-9_+/=-]{100,}/g;

export const AI_REDACT_LIMIT = 5000; // UTF-16 units

export const REDACT_TEXT = Object.freeze({
  credential: '[인증 정보 숨김]',
  longData: '[긴 데이터 생략]',
});

// `text` (empty for none) with credentials and long data hidden, cut to its first 5,000 units.
export function redactAIDetails(text) {
  const source = text === undefined || text === null ? '' : String(text);
  return source.replace(CREDENTIAL_PATTERN, REDACT_TEXT.credential).replace(LONG_DATA_PATTERN, REDACT_TEXT.longData).slice(0, AI_REDACT_LIMIT);
}
