import { afterEach, describe, expect, it, vi } from 'vitest';

import { createBridge } from './bridge.js';

// A fake back end answering the bridge routes the way the shell does. `routes` maps a path to
// (args) => ({status, body}) where body is text or a value sent as JSON.
// `route(path, init)`, when given, is asked first and may answer (or a promise of an answer).
function fakeServer({ methods = ['GetAppVersion', 'ConfirmClose'], listCaps = {}, routes = {}, route = () => undefined } = {}) {
  const requests = [];
  const bodyTypes = [];
  const answer = ({ status = 200, body }) =>
    new Response(typeof body === 'string' ? body : JSON.stringify(body), {
      status,
      headers: { 'Content-Type': 'application/json' },
    });

  async function fetch(path, init = {}) {
    const method = init.method ?? 'GET';
    const text = init.body === undefined || typeof init.body === 'string' ? init.body : await init.body.text();
    const args = text === undefined ? undefined : JSON.parse(text);
    requests.push({
      path,
      method,
      args,
      contentType: init.headers?.['Content-Type'],
      answer: init.headers?.['X-Tarvex-Answer'],
      ticket: init.headers?.['X-Tarvex-Ticket'],
    });
    bodyTypes.push(typeof init.body);
    const routed = await route(path, init);
    if (routed) return answer(routed);
    if (routes[path]) return answer(routes[path](args));
    if (path === '/__bridge/methods' && method === 'GET') return answer({ body: methods });
    if (path === '/__bridge/list-caps' && method === 'GET') return answer({ body: listCaps });
    if (path.startsWith('/__bridge/runtime/') && method === 'POST') {
      return answer({ body: { result: null } });
    }
    return answer({ body: { error: `unknown route ${path}` } });
  }
  return { fetch, requests, bodyTypes };
}

// A fake EventSource the test pushes frames into; a text is sent as the raw frame, anything else
// as its JSON. It opens on the next task, like a real one.
function fakeEventSources({ autoOpen = true } = {}) {
  const made = [];
  class FakeEventSource {
    constructor(url) {
      this.url = url;
      this.readyState = 0;
      this.closed = false;
      this.listeners = new Map();
      made.push(this);
      if (autoOpen) setTimeout(() => this.open(), 0);
    }
    addEventListener(type, fn) {
      if (!this.listeners.has(type)) this.listeners.set(type, new Set());
      this.listeners.get(type).add(fn);
    }
    removeEventListener(type, fn) {
      this.listeners.get(type)?.delete(fn);
    }
    close() {
      this.closed = true;
      this.readyState = 2;
    }
    fire(type, event = {}) {
      for (const fn of [...(this.listeners.get(type) ?? [])]) fn({ type, ...event });
    }
    open() {
      this.readyState = 1;
      this.fire('open');
    }
    push(name, data) {
      this.fire(name, { data: typeof data === 'string' ? data : JSON.stringify(data) });
    }
    giveUp() {
      this.readyState = 2;
      this.fire('error');
    }
    reconnecting() {
      this.readyState = 0;
      this.fire('error');
    }
  }
  return { EventSource: FakeEventSource, made };
}

async function startedBridge(serverOptions) {
  const server = fakeServer(serverOptions);
  const sources = fakeEventSources();
  const bridge = createBridge({ fetch: server.fetch, EventSource: sources.EventSource });
  await bridge.initBridge();
  return { bridge, server, source: sources.made[0], sources };
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('initBridge', () => {
  it('turns the method list into one async function per operation and opens one stream', async () => {
    const { bridge, server, sources } = await startedBridge({
      methods: ['ConfirmClose', 'GetAppVersion', 'PrepareCombinedPDF'],
    });
    expect(Object.keys(bridge.App)).toEqual(['ConfirmClose', 'GetAppVersion', 'PrepareCombinedPDF']);
    for (const fn of Object.values(bridge.App)) expect(typeof fn).toBe('function');
    expect(server.requests[0]).toMatchObject({ path: '/__bridge/methods', method: 'GET' });
    expect(sources.made.map((s) => s.url)).toEqual(['/__bridge/events']);
  });

  it('refreshes App on a second call, dropping operations that are gone, on the same stream', async () => {
    let methods = ['A', 'B'];
    const server = fakeServer({ routes: { '/__bridge/methods': () => ({ body: methods }) } });
    const sources = fakeEventSources();
    const bridge = createBridge({ fetch: server.fetch, EventSource: sources.EventSource });
    await bridge.initBridge();
    methods = ['B', 'C'];
    await bridge.initBridge();
    expect(Object.keys(bridge.App).sort()).toEqual(['B', 'C']);
    expect(sources.made).toHaveLength(1);
  });

  it('reopens a stream the browser gave up on', async () => {
    const { bridge, sources } = await startedBridge();
    const received = [];
    bridge.EventsOn('tick', (p) => received.push(p));
    sources.made[0].giveUp();
    await bridge.initBridge();
    expect(sources.made).toHaveLength(2);
    expect(sources.made[0].closed).toBe(true);
    sources.made[1].push('tick', 1);
    expect(received).toEqual([1]);
  });

  it('waits for the stream to open, but not beyond its limit', async () => {
    vi.useFakeTimers();
    const server = fakeServer();
    const sources = fakeEventSources({ autoOpen: false });
    const bridge = createBridge({ fetch: server.fetch, EventSource: sources.EventSource });
    let done = false;
    const started = bridge.initBridge().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(2900);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    await started;
    expect(typeof bridge.App.GetAppVersion).toBe('function');
  });

  it.each([
    ['a refused request', () => ({ status: 403, body: 'forbidden' }), /HTTP 403/],
    ['a body that is not JSON', () => ({ body: '<html>' }), /응답을 읽지 못했습니다/],
    ['a body that is not a list of names', () => ({ body: { result: [] } }), /응답을 읽지 못했습니다/],
  ])('rejects on %s', async (_name, route, message) => {
    const server = fakeServer({ routes: { '/__bridge/methods': route } });
    const bridge = createBridge({
      fetch: server.fetch,
      EventSource: fakeEventSources().EventSource,
    });
    await expect(bridge.initBridge()).rejects.toThrow(message);
    expect(Object.keys(bridge.App)).toEqual([]);
  });

  it.each([
    ['a refused request', () => ({ status: 403, body: 'forbidden' }), /HTTP 403/],
    ['a list instead of a table', () => ({ body: [] }), /목록 상한/],
    ['a cap that is no number', () => ({ body: { Save: [{ index: 0, name: 'items', max: '9' }] } }), /목록 상한/],
  ])('rejects on list caps with %s', async (_name, route, message) => {
    const server = fakeServer({ routes: { '/__bridge/list-caps': route } });
    const bridge = createBridge({
      fetch: server.fetch,
      EventSource: fakeEventSources().EventSource,
    });
    await expect(bridge.initBridge()).rejects.toThrow(message);
    expect(Object.keys(bridge.App)).toEqual([]);
  });
});

describe('App calls', () => {
  it.each([
    ['no arguments', [], '1.0.7'],
    ['mixed positional arguments', ['a.pdf', 3, { widthMM: 210.5 }, [1, 2], null, true], { ok: 1 }],
    ['a null result', ['x'], null],
    ['a false result', [], false],
    ['Korean text', ['문서 1'], '저장됨'],
    ['a long list of jobs', [Array.from({ length: 2000 }, (_, i) => ({ pageNo: i + 1, label: `- ${i + 1} 쪽 -` }))], 2000],
  ])('%s: posts the JSON array to the call path and resolves with result', async (_n, args, result) => {
    const seen = [];
    const { bridge, server } = await startedBridge({
      methods: ['SaveThing'],
      routes: {
        '/__bridge/call/SaveThing': (a) => {
          seen.push(a);
          return { body: { result } };
        },
      },
    });
    await expect(bridge.App.SaveThing(...args)).resolves.toEqual(result);
    expect(seen).toEqual([args]);
    const request = server.requests.at(-1);
    expect(request).toMatchObject({ method: 'POST', contentType: 'application/json' });
    // A long body goes as a Blob (the page's thread does not copy it), a short one as text.
    expect(server.bodyTypes.at(-1)).toBe(JSON.stringify(args).length > 64 * 1024 ? 'object' : 'string');
  });

  it("refuses a list past its cap unsent, with the back end's words and kind, and sends one at it", async () => {
    const sent = [];
    const { bridge } = await startedBridge({
      methods: ['SaveThing'],
      listCaps: { SaveThing: [{ index: 1, name: 'items', max: 3 }] },
      routes: {
        '/__bridge/call/SaveThing': (a) => {
          sent.push(a);
          return { body: { result: 'sent' } };
        },
      },
    });
    const err = await bridge.App.SaveThing('/out.pdf', [1, 2, 3, 4]).catch((e) => e);
    expect(err.kind).toBe('tooLarge');
    expect(err.message).toBe('인자 2(items)의 항목이 너무 많습니다: 4개 (최대 3개)');
    expect(sent).toEqual([]);
    await expect(bridge.App.SaveThing('/out.pdf', [1, 2, 3])).resolves.toBe('sent');
    // A list where none is expected is the back end's to refuse.
    await expect(bridge.App.SaveThing([1, 2, 3, 4], 'x')).resolves.toBe('sent');
    expect(sent).toHaveLength(2);
  });

  it.each([
    ['with its kind', { kind: 'notFound' }, 'notFound'],
    ['without a kind as internal', {}, 'internal'],
    ['with an empty kind as internal', { kind: '' }, 'internal'],
  ])('rejects with the back end error text exactly, %s', async (_n, extra, kind) => {
    const text = 'PDF 결합 실패: 파일을 찾을 수 없습니다: /tmp/a.pdf';
    const { bridge } = await startedBridge({
      methods: ['PrepareCombinedPDF'],
      routes: { '/__bridge/call/PrepareCombinedPDF': () => ({ body: { error: text, ...extra } }) },
    });
    const err = await bridge.App.PrepareCombinedPDF([]).catch((e) => e);
    expect(err).toBeInstanceOf(Error);
    expect(err.message).toBe(text);
    expect(err.kind).toBe(kind);
  });

  it.each([
    ['HTTP 403', () => ({ status: 403, body: 'forbidden' }), /HTTP 403.*GetAppVersion/],
    ['HTTP 500', () => ({ status: 500, body: '' }), /HTTP 500/],
    ['a body that is not JSON', () => ({ body: 'oops' }), /응답을 읽지 못했습니다 \(GetAppVersion\)/],
    ['a JSON body that is not an object', () => ({ body: [1] }), /응답을 읽지 못했습니다/],
  ])('rejects with a message of its own on %s', async (_n, route, message) => {
    const { bridge } = await startedBridge({
      routes: { '/__bridge/call/GetAppVersion': route },
    });
    const err = await bridge.App.GetAppVersion().catch((e) => e);
    expect(err.message).toMatch(message);
    expect(err.kind).toBe('internal');
  });

  it('rejects when the server cannot be reached', async () => {
    const server = fakeServer();
    const bridge = createBridge({
      fetch: async (path, init) => {
        if (path === '/__bridge/methods' || path === '/__bridge/list-caps') return server.fetch(path, init);
        throw new TypeError('Failed to fetch');
      },
      EventSource: fakeEventSources().EventSource,
    });
    await bridge.initBridge();
    await expect(bridge.App.GetAppVersion()).rejects.toThrow(/연결하지 못했습니다 \(GetAppVersion\): Failed to fetch/);
  });
});

// A call that runs on past a moment answers a ticket and gives its connection back; its answer
// is taken when the stream says it is in, so slow calls never hold the browser's few connections.
describe('calls answered later', () => {
  // A back end whose "Slow" call runs on under the ticket the page proposed (`made`: under one of
  // its own, t1); `answers` are what the ticket's route gives in turn. `holdTicket()` keeps the
  // next 202 back until the function it returns is called, as a busy connection would.
  async function slowBridge(answers, { made = false } = {}) {
    const given = [...answers];
    let held = null;
    const bridge = await startedBridge({
      methods: ['Slow'],
      route: async (path, init) => {
        if (path === '/__bridge/call/Slow') {
          await held;
          return { status: 202, body: { pending: made ? 't1' : init.headers['X-Tarvex-Ticket'] } };
        }
        if (path.startsWith('/__bridge/answer/')) return given.shift() ?? { body: { error: 'taken', kind: 'notFound' } };
        return undefined;
      },
    });
    const ticket = () => bridge.server.requests.findLast((r) => r.path === '/__bridge/call/Slow')?.ticket;
    // The answer requests, the page's ticket written T.
    const answerRequests = () => bridge.server.requests.filter((r) => r.path.startsWith('/__bridge/answer/')).map((r) => r.path.replace(ticket(), 'T'));
    const holdTicket = () => {
      let release;
      held = new Promise((resolve) => (release = resolve));
      return () => {
        held = null;
        release();
      };
    };
    return { ...bridge, answerRequests, ticket, holdTicket };
  }
  const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('asks to be answered later under a ticket of its own and takes the answer once the stream says it is in', async () => {
    const { bridge, server, source, answerRequests, ticket } = await slowBridge([{ body: { result: 'done' } }]);
    let value;
    bridge.App.Slow('a.pdf').then((v) => (value = v));
    await settled();
    expect(server.requests.at(-1)).toMatchObject({ path: '/__bridge/call/Slow', answer: 'later' });
    expect(ticket()).toMatch(/^[A-Za-z0-9_-]{1,64}$/);
    expect(answerRequests()).toEqual([]);
    expect(value).toBeUndefined();
    source.push('bridge:answer', { id: 'other' });
    source.push('bridge:answer', { id: ticket() });
    await vi.waitFor(() => expect(value).toBe('done'));
    expect(answerRequests()).toEqual(['/__bridge/answer/T']);
  });

  it('gives every call a ticket of its own', async () => {
    const { bridge, server } = await slowBridge([]);
    bridge.App.Slow();
    bridge.App.Slow();
    await settled();
    const tickets = server.requests.filter((r) => r.path === '/__bridge/call/Slow').map((r) => r.ticket);
    expect(new Set(tickets).size).toBe(2);
  });

  it.each([
    { name: 'a result', early: false, answer: { result: { pages: [1, 2] } }, expected: { value: { pages: [1, 2] } } },
    {
      name: 'an error with its kind',
      early: false,
      answer: { error: '인쇄가 취소되었습니다.', kind: 'cancelled' },
      expected: { message: '인쇄가 취소되었습니다.', kind: 'cancelled' },
    },
    { name: 'a result whose notice came before the 202', early: true, answer: { result: 7 }, expected: { value: 7 } },
  ])('takes $name from the notice itself, with no request for it', async ({ early, answer, expected }) => {
    // The answer route would give something else: only the notice may settle the call.
    const { bridge, source, answerRequests, ticket, holdTicket } = await slowBridge([{ body: { result: 'fetched' } }]);
    const release = early ? holdTicket() : () => {};
    const call = bridge.App.Slow().then(
      (value) => ({ value }),
      (err) => ({ message: err.message, kind: err.kind }),
    );
    await settled();
    source.push('bridge:answer', { id: ticket(), answer });
    release();
    await expect(call).resolves.toEqual(expected);
    expect(answerRequests()).toEqual([]);
  });

  it.each([
    { name: 'after the 202', early: false },
    { name: 'before the 202', early: true },
  ])("takes a large answer told $name on its route, with the answer's error and kind", async ({ early }) => {
    const { bridge, source, answerRequests, ticket, holdTicket } = await slowBridge([{ body: { error: '인쇄가 취소되었습니다.', kind: 'cancelled' } }]);
    const release = early ? holdTicket() : () => {};
    const call = bridge.App.Slow().catch((e) => e);
    await settled();
    source.push('bridge:answer', { id: ticket() });
    release();
    const err = await call;
    expect(err.message).toBe('인쇄가 취소되었습니다.');
    expect(err.kind).toBe('cancelled');
    expect(answerRequests()).toEqual(['/__bridge/answer/T']);
  });

  // Every page of the program hears every notice: however many other pages' notices come between
  // this call's notice and its 202, the call still has it.
  it("keeps a call's notice that came before its 202 behind any number of other notices", async () => {
    const { bridge, source, ticket, holdTicket } = await slowBridge([]);
    const release = holdTicket();
    const call = bridge.App.Slow();
    await settled();
    source.push('bridge:answer', { id: ticket(), answer: { result: 'mine' } });
    for (let i = 0; i < 200; i += 1) source.push('bridge:answer', { id: `other-${i}`, answer: { result: i } });
    release();
    await expect(call).resolves.toBe('mine');
  });

  it('asks at once for the answer of a ticket the server made: its notice may have gone by', async () => {
    const { bridge, source, answerRequests } = await slowBridge([{ body: { result: 'made' } }], { made: true });
    source.push('bridge:answer', { id: 't1' });
    await expect(bridge.App.Slow()).resolves.toBe('made');
    expect(answerRequests()).toEqual(['/__bridge/answer/t1']);
  });

  it('asks once when the stream reopened while the request was on its way', async () => {
    const { bridge, source, answerRequests, holdTicket } = await slowBridge([{ body: { result: 'missed' } }]);
    const release = holdTicket();
    const call = bridge.App.Slow();
    await settled();
    source.reconnecting();
    source.open();
    release();
    await expect(call).resolves.toBe('missed');
    expect(answerRequests()).toEqual(['/__bridge/answer/T']);
  });

  it('asks again when the stream reopens (a notice may be lost) and keeps waiting while the call runs', async () => {
    const { bridge, source, answerRequests, ticket } = await slowBridge([{ status: 202, body: { pending: 'running' } }, { body: { result: 'late' } }]);
    let value;
    bridge.App.Slow().then((v) => (value = v));
    await settled();
    source.open();
    await vi.waitFor(() => expect(answerRequests()).toHaveLength(1));
    await settled();
    expect(value).toBeUndefined();
    source.push('bridge:answer', { id: ticket() });
    await vi.waitFor(() => expect(value).toBe('late'));
    expect(answerRequests()).toEqual(['/__bridge/answer/T', '/__bridge/answer/T']);
  });

  it('leaves a call to the reopening of a stream that only reconnects, and waits on the route once it is given up on', async () => {
    const { bridge, source, answerRequests } = await slowBridge([{ body: { result: 'waited' } }]);
    let value;
    bridge.App.Slow().then((v) => (value = v));
    await settled();
    source.reconnecting();
    await settled();
    // Waiting on the route now would hold a connection the reconnect may need.
    expect(answerRequests()).toEqual([]);
    source.giveUp();
    await vi.waitFor(() => expect(value).toBe('waited'));
    expect(answerRequests()).toEqual(['/__bridge/answer/T?wait=1']);
  });

  it('leaves a ticket given while the stream reconnects to its reopening, which asks once', async () => {
    const { bridge, source, answerRequests } = await slowBridge([{ body: { result: 'after' } }]);
    source.reconnecting();
    let value;
    bridge.App.Slow().then((v) => (value = v));
    await settled();
    await settled();
    expect(answerRequests()).toEqual([]);
    source.open();
    await vi.waitFor(() => expect(value).toBe('after'));
    expect(answerRequests()).toEqual(['/__bridge/answer/T']);
  });

  it('waits on the answer route while no stream is open', async () => {
    const { bridge, source, answerRequests } = await slowBridge([{ body: { result: 'waited' } }]);
    source.giveUp();
    await expect(bridge.App.Slow()).resolves.toBe('waited');
    expect(answerRequests()).toEqual(['/__bridge/answer/T?wait=1']);
  });
});

describe('events', () => {
  it('delivers parsed payloads to the subscribers of that name only', async () => {
    const { bridge, source } = await startedBridge();
    const progress = [];
    const other = [];
    bridge.EventsOn('save:progress', (p) => progress.push(p));
    bridge.EventsOn('print:progress', (p) => other.push(p));
    source.push('save:progress', { phase: 'merge', current: 1, total: 3, percent: 33.3 });
    source.push('app:close-request', null);
    expect(progress).toEqual([{ phase: 'merge', current: 1, total: 3, percent: 33.3 }]);
    expect(other).toEqual([]);
  });

  it('keeps subscriptions made before the stream exists', async () => {
    const server = fakeServer();
    const sources = fakeEventSources();
    const bridge = createBridge({ fetch: server.fetch, EventSource: sources.EventSource });
    const got = [];
    bridge.EventsOn('launch:open-files', (p) => got.push(p));
    await bridge.initBridge();
    sources.made[0].push('launch:open-files', { paths: ['/tmp/가.pdf'] });
    expect(got).toEqual([{ paths: ['/tmp/가.pdf'] }]);
  });

  it('unsubscribes one registration at a time; EventsOff drops every handler of the name', async () => {
    const { bridge, source } = await startedBridge();
    const calls = [];
    const handler = (p) => calls.push(p);
    const offFirst = bridge.EventsOn('e', handler);
    bridge.EventsOn('e', handler);
    source.push('e', 1);
    offFirst();
    offFirst();
    source.push('e', 2);
    bridge.EventsOff('e');
    source.push('e', 3);
    expect(calls).toEqual([1, 1, 2]);
    bridge.EventsOn('e', handler);
    source.push('e', 4);
    expect(calls).toEqual([1, 1, 2, 4]);
  });

  it('runs every handler even when one throws or rejects, and reports the failures', async () => {
    const { bridge, source } = await startedBridge();
    const report = vi.spyOn(console, 'error').mockImplementation(() => {});
    const calls = [];
    bridge.EventsOn('e', () => {
      throw new Error('boom');
    });
    bridge.EventsOn('e', async () => {
      throw new Error('async boom');
    });
    bridge.EventsOn('e', (p) => calls.push(p));
    source.push('e', { n: 1 });
    await new Promise((r) => setTimeout(r, 0));
    expect(calls).toEqual([{ n: 1 }]);
    const reported = report.mock.calls.map((c) => c[1]?.message);
    expect(reported.sort()).toEqual(['async boom', 'boom']);
  });

  it('dispatches over a copy: changes made by a handler apply from the next event', async () => {
    const { bridge, source } = await startedBridge();
    const calls = [];
    let offSecond = null;
    bridge.EventsOn('e', (p) => {
      calls.push(`first ${p}`);
      offSecond?.();
      bridge.EventsOn('e', (q) => calls.push(`late ${q}`));
    });
    offSecond = bridge.EventsOn('e', (p) => calls.push(`second ${p}`));
    source.push('e', 1);
    expect(calls).toEqual(['first 1', 'second 1']);
  });

  it('ignores a frame that is not JSON and keeps the stream working', async () => {
    const { bridge, source } = await startedBridge();
    const calls = [];
    bridge.EventsOn('e', (p) => calls.push(p));
    source.push('e', '{broken');
    source.push('e', '');
    source.push('e', { fine: true });
    expect(calls).toEqual([{ fine: true }]);
  });

  it('refuses a handler that is not a function', async () => {
    const { bridge } = await startedBridge();
    expect(() => bridge.EventsOn('e', 'nope')).toThrow(TypeError);
  });
});

describe('testHooksEnabled', () => {
  it.each([
    ['the program says so', () => ({ body: { result: true } }), true],
    ['the program says no', () => ({ body: { result: false } }), false],
    ['the route is not there', () => ({ status: 404, body: 'not found' }), false],
    ['the answer is not JSON', () => ({ body: '<html>' }), false],
    ['the answer is a truthy non-boolean', () => ({ body: { result: 'yes' } }), false],
  ])('is %s → %s', async (_n, route, enabled) => {
    const { bridge, server } = await startedBridge({ routes: { '/__bridge/test-hooks': route } });
    await expect(bridge.testHooksEnabled()).resolves.toBe(enabled);
    expect(server.requests.at(-1)).toMatchObject({ path: '/__bridge/test-hooks', method: 'GET' });
  });
});

describe('runtime functions', () => {
  it.each([
    ['Quit', [], '/__bridge/runtime/Quit', []],
    ['BrowserOpenURL', ['https://example.com/도움말'], '/__bridge/runtime/BrowserOpenURL', ['https://example.com/도움말']],
    ['WindowSetMinSize', [1024, 700], '/__bridge/runtime/WindowSetMinSize', [1024, 700]],
    ['WindowCenter', [], '/__bridge/runtime/WindowCenter', []],
    ['WindowShow', [], '/__bridge/runtime/WindowShow', []],
    ['reportDomReady', [], '/__bridge/runtime/DomReady', []],
  ])('%s posts %j to its runtime path', async (fn, args, path, body) => {
    const { bridge, server } = await startedBridge();
    await expect(bridge[fn](...args)).resolves.toBeNull();
    expect(server.requests.at(-1)).toEqual({
      path,
      method: 'POST',
      args: body,
      contentType: 'application/json',
    });
  });

  it('rejects with the back end text when the runtime refuses', async () => {
    const { bridge } = await startedBridge({
      routes: {
        '/__bridge/runtime/BrowserOpenURL': () => ({ body: { error: '지원하지 않는 주소입니다' } }),
      },
    });
    await expect(bridge.BrowserOpenURL('file:///etc/passwd')).rejects.toThrow('지원하지 않는 주소입니다');
  });
});
