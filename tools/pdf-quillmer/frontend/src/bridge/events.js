// Back-end events to page handlers. An EventSource only delivers named events to listeners
// registered for that exact name (there is no catch-all), so the hub adds one source listener
// per name the first time anybody subscribes to it, and keeps it: later subscribers of the
// same name need nothing new. Single-threaded like the page; no locking.

function reportHandlerError(name, err) {
  console.error(`이벤트 처리 중 오류 (${name}):`, err);
}

export function createEventHub() {
  // name → registrations; each registration is its own object so that the same handler
  // subscribed twice is unsubscribed one registration at a time.
  const listeners = new Map();
  const attachedNames = new Set();
  let source = null;

  function deliver(name, data) {
    let payload;
    try {
      payload = JSON.parse(data);
    } catch {
      // A damaged frame must not take the stream down; the next event is handled normally.
      return;
    }
    dispatch(name, payload);
  }

  function attach(name) {
    if (source === null || attachedNames.has(name)) return;
    attachedNames.add(name);
    source.addEventListener(name, (event) => deliver(name, event.data));
  }

  // Over a copy: a handler that subscribes or unsubscribes while the event runs changes the
  // next event's listeners, not this one's.
  function dispatch(name, payload) {
    const registrations = listeners.get(name);
    if (!registrations) return;
    for (const registration of [...registrations]) {
      try {
        const returned = registration.handler(payload);
        if (returned && typeof returned.then === 'function') {
          returned.then(undefined, (err) => reportHandlerError(name, err));
        }
      } catch (err) {
        reportHandlerError(name, err);
      }
    }
  }

  return {
    on(name, handler) {
      if (typeof handler !== 'function') {
        throw new TypeError(`EventsOn(${name}): handler must be a function`);
      }
      const registration = { handler };
      if (!listeners.has(name)) listeners.set(name, []);
      listeners.get(name).push(registration);
      attach(name);
      return () => {
        const registrations = listeners.get(name);
        if (!registrations) return;
        const at = registrations.indexOf(registration);
        if (at >= 0) registrations.splice(at, 1);
        if (registrations.length === 0) listeners.delete(name);
      };
    },

    off(name) {
      listeners.delete(name);
    },

    // Switches to a new source (the first one, or a replacement for a closed one). The old
    // source's listeners die with it, so every known name is attached again.
    connect(newSource) {
      source = newSource;
      attachedNames.clear();
      for (const name of listeners.keys()) attach(name);
    },
  };
}
