// The HTTP half of the bridge: the only code that knows the bridge's routes and the shape of
// their answers. A call answers 200 with {"result"} or {"error", "kind"}; any other status but
// 202 means the request never reached an operation (refused token, wrong origin, server gone),
// so it gets a message of our own that names the status instead of the back end's text.
//
// The browser opens at most six connections to the program, and the event stream and the
// display library's range reads hold some of them. A call that ran for seconds held one more
// for its whole run, so a few slow calls (a print file, a save, renders on a busy machine) left
// a short one such as a cancel queued in the browser until one of them ended. Calls therefore
// ask to be answered later: one not done within a moment answers 202 {"pending": ticket} and
// lets its connection go; the event stream tells when the ticket's answer is in
// (`answerReady`). The call proposes its ticket and listens for it before it is sent, so a notice
// that outruns the 202 finds its call, and notices of other pages' tickets are simply let go. A
// notice carries the answer itself unless it is large; only then does a short request take it,
// since under load that request waits for a free connection too. A stream that
// only reconnects leaves its calls to its reopening, which asks for what it may have missed:
// waiting on the answer route meanwhile would hold a connection per call, which the reconnect
// itself may need. Only without a stream (none, or one given up on) is the answer waited for on
// its route, holding a connection as the call did.
//
// Every rejection is an Error whose `message` is the text to show and whose `kind` says what
// happened (the back end's kind of the failure; "internal" when it names none). Code decides on
// the kind, never on the text.

export const METHODS_PATH = '/__bridge/methods';
export const LIST_CAPS_PATH = '/__bridge/list-caps';
export const EVENTS_PATH = '/__bridge/events';
export const TEST_HOOKS_PATH = '/__bridge/test-hooks';
const CALL_PREFIX = '/__bridge/call/';
const ANSWER_PREFIX = '/__bridge/answer/';
export const ANSWER_EVENT = 'bridge:answer';
const LATER_HEADERS = Object.freeze({ 'Content-Type': 'application/json', 'X-Tarvex-Answer': 'later' });
const PENDING = 202;
// The ticket a call proposes: the page listens for it before the request goes, so a notice that
// comes before the 202 naming it finds its call waiting.
const TICKET_HEADER = 'X-Tarvex-Ticket';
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
// the default goes through globalThis at call time. `streamState()` answers what the event
// stream is now: 'open' (a ticket's notice can reach the page), 'connecting' (it will reopen and
// say so through `streamChanged`) or 'closed' (no notice will come).
export const STREAM_OPEN = 'open';
export const STREAM_CONNECTING = 'connecting';
export const STREAM_CLOSED = 'closed';

export function createTransport(fetchImpl = (...args) => globalThis.fetch(...args), { streamState = () => STREAM_CLOSED } = {}) {
  const noStream = () => streamState() === STREAM_CLOSED;
  // ticket → the entry of a call of this page that may be answered later. Notices of other
  // tickets (another page's, a call answered at once) find none and are let go.
  const waiting = new Map();
  // Counts the stream's reopenings and givings-up: a call that hears of its ticket only after one
  // may have missed its notice.
  let streamChanges = 0;
  const ticketSeed = typeof globalThis.crypto?.randomUUID === 'function' ? globalThis.crypto.randomUUID() : String(Math.random()).slice(2);
  let ticketsMade = 0;
  const newTicket = () => `p${ticketSeed}-${(ticketsMade += 1)}`;

  async function request(path, init, what, { pending = false } = {}) {
    let response;
    try {
      response = await fetchImpl(path, init);
    } catch (err) {
      throw bridgeError(`백엔드에 연결하지 못했습니다 (${what}): ${err?.message ?? err}`);
    }
    if (response.status !== 200 && !(pending && response.status === PENDING)) {
      throw bridgeError(`백엔드 요청이 거부되었습니다 (HTTP ${response.status}, ${what})`);
    }
    try {
      const body = await response.json();
      if (response.status !== PENDING) return body;
      if (typeof body?.pending !== 'string' || body.pending === '') throw new Error('no ticket');
      return { pending: body.pending };
    } catch {
      throw bridgeError(`백엔드 응답을 읽지 못했습니다 (${what})`);
    }
  }

  // Asks for a ticket's answer; `wait`: on its route until it is in. Answers {pending} while the
  // call still runs.
  function collect(ticket, what, wait) {
    return request(`${ANSWER_PREFIX}${encodeURIComponent(ticket)}${wait ? '?wait=1' : ''}`, { method: 'GET' }, what, { pending: true });
  }

  // The entry of a call whose answer may come under `ticket`. Until the 202 that names the ticket
  // has come (`armed`), only a notice may ask for the answer: before it the ticket need not be on
  // the board yet.
  function listen(ticket, what) {
    let resolve;
    let reject;
    const answer = new Promise((res, rej) => {
      resolve = res;
      reject = rej;
    });
    const entry = {
      answer,
      armed: false,
      heardAt: streamChanges,
      // One question at a time per ticket; a notice while it is asked asks again after it.
      asking: false,
      again: false,
      done: false,
      // The call was answered at once (or never reached us): no answer will come under the ticket.
      drop() {
        entry.done = true;
        waiting.delete(ticket);
      },
      finish(body) {
        if (entry.done) return;
        entry.drop();
        resolve(body);
      },
      fail(err) {
        if (entry.done) return;
        entry.drop();
        reject(err);
      },
      // The 202 named the ticket: the call runs on. A stream that changed since the call was sent
      // may have lost its notice, and without a stream none will come.
      arm() {
        entry.armed = true;
        if (entry.done) return;
        if (noStream() || (entry.heardAt !== streamChanges && streamState() === STREAM_OPEN)) entry.ask();
      },
      async ask(wait = noStream()) {
        if (entry.done) return;
        if (entry.asking) {
          entry.again = true;
          return;
        }
        entry.asking = true;
        try {
          const body = await collect(ticket, what, wait);
          if (body?.pending === undefined) {
            entry.finish(body);
            return;
          }
        } catch (err) {
          // An answer a notice brought meanwhile stands; the board may have dropped it since.
          entry.fail(err);
          return;
        } finally {
          entry.asking = false;
        }
        // Still running: the notice to come (or the stream's reopening) asks again, or without
        // a stream the route waits.
        if (entry.done) return;
        if (entry.again || noStream()) {
          entry.again = false;
          entry.ask();
        }
      },
    };
    answer.catch(() => {});
    waiting.set(ticket, entry);
    return entry;
  }

  // A call that may be answered later: it listens for its own ticket first.
  async function callLater(path, args, what) {
    const ticket = newTicket();
    const entry = listen(ticket, what);
    let body;
    try {
      body = await request(path, { method: 'POST', headers: { ...LATER_HEADERS, [TICKET_HEADER]: ticket }, body: requestBody(JSON.stringify(args)) }, what, {
        pending: true,
      });
    } catch (err) {
      entry.drop();
      throw err;
    }
    if (typeof body?.pending !== 'string') {
      entry.drop();
      return body;
    }
    if (body.pending === ticket) {
      entry.arm();
      return entry.answer;
    }
    // A ticket of the server's making: its notice may have come already, so it is asked for once.
    entry.drop();
    const made = listen(body.pending, what);
    made.armed = true;
    made.ask();
    return made.answer;
  }

  async function invoke(path, args, what, { later = false } = {}) {
    const body = later
      ? await callLater(path, args, what)
      : await request(path, { method: 'POST', headers: JSON_HEADERS, body: requestBody(JSON.stringify(args)) }, what);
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
      return invoke(CALL_PREFIX + encodeURIComponent(name), args, name, { later: true });
    },
    // The event stream's notice that the answer of `ticket` is in, with that `answer` unless it
    // was too large to carry (undefined).
    answerReady(ticket, answer) {
      const entry = waiting.get(ticket);
      if (!entry) return;
      if (answer !== undefined) entry.finish(answer);
      else entry.ask(false);
    },
    // The stream (re)opened or was given up: notices may have been missed meanwhile, so every
    // call whose ticket is known asks once (and without a stream waits on the answer's route).
    streamChanged() {
      streamChanges += 1;
      for (const entry of waiting.values()) if (entry.armed) entry.ask();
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
