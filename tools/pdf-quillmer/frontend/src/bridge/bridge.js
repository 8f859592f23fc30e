// One bridge to the back end: the `App` object of bound operations, the event subscriptions and
// the window's runtime functions. The page uses the single instance of index.js; tests make
// their own with a fake fetch and a fake EventSource.

import { createEventHub } from './events.js';
import { createTransport, EVENTS_PATH } from './transport.js';

// How long initBridge waits for the event stream to open before it resolves anyway. Waiting
// lets events sent in answer to reportDomReady (the launch files) find the page listening;
// the limit keeps a slow stream from holding the whole boot, and EventSource keeps retrying.
const EVENT_STREAM_OPEN_WAIT_MS = 3000;

// EventSource.readyState values. CLOSED: the browser gave up on the stream (a refused or wrong
// response) and will not reconnect by itself.
const EVENT_SOURCE_OPEN = 1;
const EVENT_SOURCE_CLOSED = 2;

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
  const transport = createTransport(fetch);
  const hub = createEventHub();
  const App = {};
  let source = null;

  function openEventStream() {
    if (source !== null && source.readyState !== EVENT_SOURCE_CLOSED) return source;
    source?.close?.();
    const Source = EventSource ?? globalThis.EventSource;
    source = new Source(EVENTS_PATH);
    hub.connect(source);
    return source;
  }

  function fillApp(names) {
    for (const stale of Object.keys(App)) {
      if (!names.includes(stale)) delete App[stale];
    }
    for (const name of names) {
      // defineProperty so that an odd name can never reach a setter such as __proto__.
      Object.defineProperty(App, name, {
        value: (...args) => transport.call(name, args),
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
      const [names] = await Promise.all([
        transport.methods(),
        waitForOpen(stream, EVENT_STREAM_OPEN_WAIT_MS),
      ]);
      fillApp(names);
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
