// The HTTP half of the bridge: the only code that knows the bridge's routes and the shape of
// their answers. A call always answers 200 with {"result"} or {"error", "kind"}; any other status
// means the request never reached an operation (refused token, wrong origin, server gone), so it
// gets a message of our own that names the status instead of the back end's text.
//
// Every rejection is an Error whose `message` is the text to show and whose `kind` says what
// happened (the back end's kind of the failure; "internal" when it names none). Code decides on
// the kind, never on the text.

export const METHODS_PATH = '/__bridge/methods';
export const LIST_CAPS_PATH = '/__bridge/list-caps';
export const EVENTS_PATH = '/__bridge/events';
export const TEST_HOOKS_PATH = '/__bridge/test-hooks';
const CALL_PREFIX = '/__bridge/call/';
const RUNTIME_PREFIX = '/__bridge/runtime/';

export const INTERNAL_KIND = 'internal';

export function bridgeError(message, kind) {
  const error = new Error(message);
  error.kind = typeof kind === 'string' && kind !== '' ? kind : INTERNAL_KIND;
  return error;
}

const JSON_HEADERS = Object.freeze({ 'Content-Type': 'application/json' });
// A request body longer than this goes as a Blob: the browser copies a string body for the
// request on the page's thread (tens of ms for a megabyte of page-numbering jobs), a Blob's
// bytes without holding it up.
export const BLOB_BODY_CHARS = 64 * 1024;

export function requestBody(text) {
  return text.length > BLOB_BODY_CHARS && typeof Blob === 'function' ? new Blob([text], { type: 'application/json' }) : text;
}

// `fetchImpl` is called as a plain function; a browser's fetch must not be passed unbound, so
// the default goes through globalThis at call time.
export function createTransport(fetchImpl = (...args) => globalThis.fetch(...args)) {
  async function request(path, init, what) {
    let response;
    try {
      response = await fetchImpl(path, init);
    } catch (err) {
      throw bridgeError(`백엔드에 연결하지 못했습니다 (${what}): ${err?.message ?? err}`);
    }
    if (response.status !== 200) {
      throw bridgeError(`백엔드 요청이 거부되었습니다 (HTTP ${response.status}, ${what})`);
    }
    try {
      return await response.json();
    } catch {
      throw bridgeError(`백엔드 응답을 읽지 못했습니다 (${what})`);
    }
  }

  async function invoke(path, args, what) {
    const body = await request(path, { method: 'POST', headers: JSON_HEADERS, body: requestBody(JSON.stringify(args)) }, what);
    if (body === null || typeof body !== 'object' || Array.isArray(body)) {
      throw bridgeError(`백엔드 응답을 읽지 못했습니다 (${what})`);
    }
    if (body.error !== undefined && body.error !== null) {
      // The page shows this text as it is; it is already the user-facing Korean message.
      throw bridgeError(String(body.error), body.kind);
    }
    return body.result;
  }

  return {
    async methods() {
      const names = await request(METHODS_PATH, { method: 'GET' }, '기능 목록');
      if (!Array.isArray(names) || !names.every((n) => typeof n === 'string')) {
        throw bridgeError('백엔드 응답을 읽지 못했습니다 (기능 목록)');
      }
      return names;
    },
    // {"Operation": [{index, name, max}, ...]}: the most entries each list argument may hold.
    async listCaps() {
      const caps = await request(LIST_CAPS_PATH, { method: 'GET' }, '목록 상한');
      const valid =
        caps !== null &&
        typeof caps === 'object' &&
        !Array.isArray(caps) &&
        Object.values(caps).every(
          (list) => Array.isArray(list) && list.every((c) => Number.isInteger(c?.index) && typeof c?.name === 'string' && Number.isInteger(c?.max)),
        );
      if (!valid) throw bridgeError('백엔드 응답을 읽지 못했습니다 (목록 상한)');
      return caps;
    },
    call(name, args) {
      return invoke(CALL_PREFIX + encodeURIComponent(name), args, name);
    },
    runtime(op, args) {
      return invoke(RUNTIME_PREFIX + encodeURIComponent(op), args, op);
    },
    // True only when the program runs with its test hooks; any failure to ask reads as false.
    async testHooks() {
      try {
        const body = await request(TEST_HOOKS_PATH, { method: 'GET' }, '테스트 훅');
        return body?.result === true;
      } catch {
        return false;
      }
    },
  };
}
