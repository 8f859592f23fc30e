import { describe, expect, test, vi } from 'vitest';

import { LENGTH_ERROR, MAX_RANGE_REQUESTS, RANGE_CHUNK_BYTES, RANGE_ERROR, RESPONSE_ERROR, SIZE_ERROR, loadPdfByRanges } from './range-loader.js';
import { withResolvers as deferred } from '../shell/boot-shims.js';

const URL_ = 'http://127.0.0.1:4000/__tarvex_pdf__/0123456789abcdef0123456789abcdef';
const SIZE = 1000;

class FakeTransport {
  constructor(length, initialData, progressiveDone) {
    this.length = length;
    this.initialData = initialData;
    this.progressiveDone = progressiveDone;
    this.received = [];
  }
  onDataRange(begin, chunk) {
    this.received.push([begin, Array.from(chunk)]);
  }
}

// The display library's side: records the source it was opened with and lets the test decide
// when the document is there.
function fakeOpener() {
  const opened = { source: null, destroyed: 0, document: deferred() };
  opened.open = (source) => {
    opened.source = source;
    return { promise: opened.document.promise, destroy: () => (opened.destroyed += 1) };
  };
  return opened;
}

function bytes(begin, end) {
  return Uint8Array.from({ length: end - begin }, (_, i) => (begin + i) % 256);
}

function rangeAnswer({ status = 206, contentRange, body }) {
  const cancel = vi.fn(() => Promise.resolve());
  return {
    status,
    ok: status >= 200 && status < 300,
    headers: new Headers(contentRange ? { 'Content-Range': contentRange } : {}),
    body: { cancel },
    arrayBuffer: async () => body.slice().buffer,
  };
}

// A fake fetch: HEAD answers the size at once; each range GET waits until the test answers it.
function fakeFetch({ head = { ok: true, length: String(SIZE) } } = {}) {
  const fake = { requests: [], maxActive: 0, active: 0 };
  fake.fetch = (url, init = {}) => {
    if (init.method === 'HEAD') {
      return Promise.resolve({
        ok: head.ok,
        status: head.ok ? 200 : 404,
        headers: new Headers(head.length == null ? {} : { 'Content-Length': head.length }),
      });
    }
    const request = { url, range: init.headers.Range, signal: init.signal, answer: deferred() };
    fake.requests.push(request);
    fake.active += 1;
    fake.maxActive = Math.max(fake.maxActive, fake.active);
    init.signal.addEventListener('abort', () => request.answer.reject(new DOMException('aborted', 'AbortError')));
    return request.answer.promise.finally(() => {
      fake.active -= 1;
    });
  };
  return fake;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

async function startLoad(fetch = fakeFetch()) {
  const opener = fakeOpener();
  const progress = [];
  const loading = loadPdfByRanges(URL_, FakeTransport, opener.open, fetch.fetch, {
    onProgress: (p) => progress.push(p),
  });
  loading.catch(() => {});
  await settle();
  return { fetch, opener, loading, transport: opener.source?.range, progress };
}

// Answers a request with exactly the bytes it asked for.
function answerRight(request) {
  const [, first, last] = /bytes=(\d+)-(\d+)/.exec(request.range).map(Number);
  request.answer.resolve(rangeAnswer({ contentRange: `bytes ${first}-${last}/${SIZE}`, body: bytes(first, last + 1) }));
}

describe('loadPdfByRanges', () => {
  test('opens the document over a few range requests at a time, joining waiting neighbours, each exactly answered', async () => {
    const { fetch, opener, loading, transport, progress } = await startLoad();
    expect(opener.source).toMatchObject({
      length: SIZE,
      rangeChunkSize: RANGE_CHUNK_BYTES,
      disableRange: false,
      disableStream: true,
      disableAutoFetch: true,
    });
    expect(transport.length).toBe(SIZE);
    expect(transport.progressiveDone).toBe(true);
    expect(transport.initialData.length).toBe(0);

    // Three start at once; of the ranges that wait, the ones touching each other go as one.
    const wanted = [
      [0, 100],
      [900, 1000],
      [300, 301],
      [200, 300],
      [500, 800],
      [100, 200],
    ];
    for (const [begin, end] of wanted) transport.requestDataRange(begin, end);
    await settle();
    expect(MAX_RANGE_REQUESTS).toBe(3);
    expect(fetch.requests.map((r) => r.range)).toEqual(['bytes=0-99', 'bytes=900-999', 'bytes=300-300']);

    for (let i = 0; i < fetch.requests.length; i += 1) {
      answerRight(fetch.requests[i]);
      await settle();
    }
    expect(fetch.maxActive).toBe(3);
    expect(fetch.requests.map((r) => r.range)).toEqual(['bytes=0-99', 'bytes=900-999', 'bytes=300-300', 'bytes=100-299', 'bytes=500-799']);
    // The library gets each range it asked for on its own, with exactly its bytes.
    const received = new Map(transport.received);
    expect([...received.keys()].sort((a, b) => a - b)).toEqual([0, 100, 200, 300, 500, 900]);
    for (const [begin, end] of wanted) expect(received.get(begin)).toEqual(Array.from(bytes(begin, end)));
    expect(progress.at(-1)).toEqual({ loaded: 701, total: SIZE });

    const doc = { numPages: 3 };
    opener.document.resolve(doc);
    await expect(loading).resolves.toBe(doc);
    expect(opener.destroyed).toBe(0);
  });

  test.each([
    ['a 200 answer with the whole file', { status: 200, body: bytes(0, SIZE) }, RESPONSE_ERROR, true],
    ['no Content-Range', { body: bytes(0, 100) }, RESPONSE_ERROR, true],
    ['another range', { contentRange: `bytes 1-100/${SIZE}`, body: bytes(1, 101) }, RESPONSE_ERROR, true],
    ['another total size', { contentRange: 'bytes 0-99/1001', body: bytes(0, 100) }, RESPONSE_ERROR, true],
    ['a short body', { contentRange: `bytes 0-99/${SIZE}`, body: bytes(0, 99) }, LENGTH_ERROR, false],
    ['a long body', { contentRange: `bytes 0-99/${SIZE}`, body: bytes(0, 101) }, LENGTH_ERROR, false],
  ])('fails on %s and stops everything', async (_name, answer, message, cancelled) => {
    const { fetch, opener, loading, transport } = await startLoad();
    transport.requestDataRange(0, 100);
    transport.requestDataRange(100, 200);
    transport.requestDataRange(200, 300);
    transport.requestDataRange(400, 500); // still queued when the load fails
    await settle();
    const response = rangeAnswer(answer);
    fetch.requests[0].answer.resolve(response);

    await expect(loading).rejects.toThrow(message);
    expect(response.body.cancel).toHaveBeenCalledTimes(cancelled ? 1 : 0);
    expect(transport.received).toEqual([]);
    expect(opener.destroyed).toBeGreaterThanOrEqual(1);
    expect(fetch.requests[1].signal.aborted).toBe(true);
    await settle();
    // The queued range was dropped, and later asks of the library are ignored.
    transport.requestDataRange(300, 400);
    await settle();
    expect(fetch.requests).toHaveLength(3);
  });

  test.each([
    [-1, 10],
    [10, 10],
    [20, 10],
    [0, SIZE + 1],
    [0.5, 10],
    [0, '10'],
  ])('refuses a range request of the library from %s to %s', async (begin, end) => {
    const { fetch, loading, transport } = await startLoad();
    transport.requestDataRange(begin, end);
    await expect(loading).rejects.toThrow(RANGE_ERROR);
    expect(fetch.requests).toHaveLength(0);
  });

  test.each([
    ['a failed answer', { ok: false, length: '1000' }],
    ['no length', { ok: true, length: null }],
    ['a length that is no number', { ok: true, length: 'abc' }],
    ['an empty file', { ok: true, length: '0' }],
    ['a length past the safe integers', { ok: true, length: '9007199254740993' }],
  ])('fails before opening anything on %s to the size query', async (_name, head) => {
    const opener = fakeOpener();
    await expect(loadPdfByRanges(URL_, FakeTransport, opener.open, fakeFetch({ head }).fetch)).rejects.toThrow(SIZE_ERROR);
    expect(opener.source).toBe(null);
  });

  test('a failure of the library destroys the loading task and aborts the requests', async () => {
    const { fetch, opener, loading, transport } = await startLoad();
    transport.requestDataRange(0, 100);
    await settle();
    opener.document.reject(new Error('Invalid PDF structure.'));
    await expect(loading).rejects.toThrow('Invalid PDF structure.');
    expect(opener.destroyed).toBe(1);
    expect(fetch.requests[0].signal.aborted).toBe(true);
  });
});
