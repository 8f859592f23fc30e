// One bridge to the back end: the `App` object of bound operations, the event subscriptions and
// the window's runtime functions. The page uses the single instance of index.js; tests make
// their own with a fake fetch and a fake EventSource.

import { createEventHub } from './events.js';
import { ANSWER_EVENT, bridgeError, createTransport, EVENTS_PATH, STREAM_CLOSED, STREAM_CONNECTING, STREAM_OPEN } from './transport.js';

// How long initBridge waits for the event stream to open before it resolves anyway. Waiting
// lets events sent in answer to reportDomReady (the launch files) find the page listening;
// the limit keeps a slow stream from holding the whole boot, and EventSource keeps retrying.
const EVENT_STREAM_OPEN_WAIT_MS = 3000;

// EventSource.readyState values. CONNECTING: opening, or reconnecting after a break. CLOSED: the
// browser gave up on the stream (a refused or wrong response) and will not reconnect by itself.
const EVENT_SOURCE_CONNECTING = 0;
const EVENT_SOURCE_OPEN = 1;
const EVENT_SOURCE_CLOSED = 2;

export const TOO_LARGE_KIND = 'tooLarge';

// The back end's own refusal of a list past its cap, worded as it words it; '' when every list
// of `args` fits. Checked before the call is sent, so a million entries are never encoded.
export function listCapRefusal(caps, args) {
  for (const { index, name, max } of caps ?? []) {
    const list = args[index];
    if (Array.isArray(list) && list.length > max) {
      return `인자 ${index + 1}(${name})의 항목이 너무 많습니다: ${list.length}개 (최대 ${max}개)`;
    }
  }
  return '';
}

function waitForOpen(source, limitMs) {
  return new Promise((resolve) => {
    let timer = null;
    const finish = () => {
      clearTimeout(timer);
      source.removeEventListener('open', finish);
      source.removeEventListener('error', onError);
      resolve();
    };
    const onError = () => {
      if (source.readyState === EVENT_SOURCE_CLOSED) finish();
    };
    if (source.readyState === EVENT_SOURCE_OPEN) {
      resolve();
      return;
    }
    timer = setTimeout(finish, limitMs);
    source.addEventListener('open', finish);
    source.addEventListener('error', onError);
  });
}

export function createBridge({ fetch, EventSource } = {}) {
  let source = null;
  const streamState = () => {
    if (source?.readyState === EVENT_SOURCE_OPEN) return STREAM_OPEN;
    return source?.readyState === EVENT_SOURCE_CONNECTING ? STREAM_CONNECTING : STREAM_CLOSED;
  };
  const transport = createTransport(fetch, { streamState });
  const hub = createEventHub();
  const App = {};
  // The answers of calls that went on past their request are told by the stream, and brought
  // by it unless they are large.
  hub.on(ANSWER_EVENT, (payload) => {
    if (typeof payload?.id === 'string') transport.answerReady(payload.id, payload.answer);
  });

  function openEventStream() {
    if (source !== null && source.readyState !== EVENT_SOURCE_CLOSED) return source;
    source?.close?.();
    const Source = EventSource ?? globalThis.EventSource;
    const stream = new Source(EVENTS_PATH);
    source = stream;
    hub.connect(stream);
    // A stream that (re)opens may have missed notices; one given up on tells none any more. A
    // stream only reconnecting fires 'error' too, and its 'open' asks again: waiting on the answer
    // route meanwhile would hold a connection per call, which the reconnect itself may need.
    stream.addEventListener('open', () => transport.streamChanged());
    stream.addEventListener('error', () => {
      if (stream.readyState === EVENT_SOURCE_CLOSED) transport.streamChanged();
    });
    return stream;
  }

  function fillApp(names, listCaps) {
    for (const stale of Object.keys(App)) {
      if (!names.includes(stale)) delete App[stale];
    }
    for (const name of names) {
      const caps = Object.hasOwn(listCaps, name) ? listCaps[name] : [];
      // defineProperty so that an odd name can never reach a setter such as __proto__.
      Object.defineProperty(App, name, {
        value: (...args) => {
          const refusal = listCapRefusal(caps, args);
          if (refusal) return Promise.reject(bridgeError(refusal, TOO_LARGE_KIND));
          return transport.call(name, args);
        },
        enumerable: true,
        configurable: true,
        writable: true,
      });
    }
  }

  const runtime = (op, args = []) => transport.runtime(op, args);

  return {
    App,

    // Resolves once App holds the back end's operations; rejects (with the reason) when the
    // list cannot be had. Calling it again refreshes App and reopens a stream the browser
    // gave up on.
    async initBridge() {
      const stream = openEventStream();
      const [names, listCaps] = await Promise.all([transport.methods(), transport.listCaps(), waitForOpen(stream, EVENT_STREAM_OPEN_WAIT_MS)]);
      fillApp(names, listCaps);
    },

    EventsOn: (name, handler) => hub.on(name, handler),
    EventsOff: (name) => hub.off(name),

    Quit: () => runtime('Quit'),
    BrowserOpenURL: (url) => runtime('BrowserOpenURL', [url]),
    WindowSetMinSize: (width, height) => runtime('WindowSetMinSize', [width, height]),
    WindowCenter: () => runtime('WindowCenter'),
    WindowShow: () => runtime('WindowShow'),
    reportDomReady: () => runtime('DomReady'),
    testHooksEnabled: () => transport.testHooks(),
  };
}
