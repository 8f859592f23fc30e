// Opens a display-library document over byte-range requests to a preview URL of the back end,
// so that only the parts of a file that a page needs cross the loopback connection.
//
// The display library asks its range transport for byte ranges; this loader turns them into
// `GET`s with a Range header, at most MAX_RANGE_REQUESTS at a time, and hands back only answers
// that are exactly the bytes asked for (status 206 and the very Content-Range): a server that
// answers a range with the whole file, or with other bytes, would otherwise be stitched into the
// document at the wrong place. The first failure ends the whole load.
//
// Ranges that wait for a free request and touch each other are fetched as one (up to
// MAX_JOINED_BYTES) and handed back to the library range by range, as it asked for them: a file
// whose page dictionaries lie all over it makes the library ask for nearly every chunk at once
// before it opens the document, and hundreds of small requests would cost more than the bytes.
// The page's other calls share the browser's few connections to the program, so a few stay free.

export const RANGE_CHUNK_BYTES = 262144; // 256 KiB
export const MAX_RANGE_REQUESTS = 3;
export const MAX_JOINED_BYTES = 16 * RANGE_CHUNK_BYTES;

export const SIZE_ERROR = 'PDF 파일 크기를 확인하지 못했습니다.';
export const RESPONSE_ERROR = 'PDF 부분 읽기 응답이 올바르지 않습니다.';
export const LENGTH_ERROR = 'PDF 부분 읽기 크기가 올바르지 않습니다.';
export const RANGE_ERROR = 'PDF 부분 읽기 범위가 올바르지 않습니다.';

// The body of a range answer, exactly `expected` bytes long; `onBytes(n)` hears of every part
// as it arrives.
async function readExactly(response, expected, onBytes) {
  const reader = typeof response.body?.getReader === 'function' ? response.body.getReader() : null;
  if (!reader) {
    const data = new Uint8Array(await response.arrayBuffer());
    if (data.byteLength !== expected) throw new Error(LENGTH_ERROR);
    onBytes(data.byteLength);
    return data;
  }
  const data = new Uint8Array(expected);
  let at = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (at + value.byteLength > expected) {
      reader.cancel().catch(() => {});
      throw new Error(LENGTH_ERROR);
    }
    data.set(value, at);
    at += value.byteLength;
    onBytes(value.byteLength);
  }
  if (at !== expected) throw new Error(LENGTH_ERROR);
  return data;
}

// Takes from `queue` the first wanted range and every waiting range that touches it on either
// side, while the joined range stays within MAX_JOINED_BYTES: {begin, end, parts}.
function takeJoined(queue) {
  const [first] = queue.splice(0, 1);
  const joined = { begin: first[0], end: first[1], parts: [first] };
  for (let grew = true; grew;) {
    grew = false;
    for (let i = 0; i < queue.length; i += 1) {
      const [b, e] = queue[i];
      const touches = b === joined.end || e === joined.begin;
      if (!touches || Math.max(joined.end, e) - Math.min(joined.begin, b) > MAX_JOINED_BYTES) continue;
      joined.begin = Math.min(joined.begin, b);
      joined.end = Math.max(joined.end, e);
      joined.parts.push(queue[i]);
      queue.splice(i, 1);
      grew = true;
      break;
    }
  }
  return joined;
}

// `url` is absolute; `RangeTransport` is the display library's PDFDataRangeTransport class and
// `openDocument` its document opener (it adds the page's display-library options);
// `onProgress({loaded, total})` hears of the bytes read so far. Resolves with the opened
// document.
export async function loadPdfByRanges(url, RangeTransport, openDocument, fetchFn = (...args) => fetch(...args), { onProgress = () => {} } = {}) {
  const head = await fetchFn(url, { method: 'HEAD' });
  const size = Number(head.headers.get('Content-Length'));
  if (!head.ok || !Number.isSafeInteger(size) || size <= 0) throw new Error(SIZE_ERROR);

  const transport = new RangeTransport(size, new Uint8Array(0), true);
  const queue = [];
  const inFlight = new Set();
  let active = 0;
  let aborted = false;
  let failed = false;
  let loadingTask = null;
  let rejectLoad;
  const failure = new Promise((_, reject) => {
    rejectLoad = reject;
  });

  function abortAll() {
    aborted = true;
    queue.length = 0;
    for (const controller of inFlight) controller.abort();
  }

  function fail(err) {
    // Our own abort makes the requests in flight fail too; those are not news.
    if (failed || aborted) return;
    failed = true;
    abortAll();
    rejectLoad(err);
    loadingTask?.destroy();
  }

  let loaded = 0;
  const heard = (n) => {
    loaded += n;
    if (!aborted) onProgress({ loaded: Math.min(loaded, size), total: size });
  };

  async function fetchRange({ begin, end, parts }) {
    const controller = new AbortController();
    inFlight.add(controller);
    active += 1;
    try {
      const last = end - 1;
      const response = await fetchFn(url, {
        headers: { Range: `bytes=${begin}-${last}` },
        signal: controller.signal,
      });
      if (response.status !== 206 || response.headers.get('Content-Range') !== `bytes ${begin}-${last}/${size}`) {
        response.body?.cancel().catch(() => {});
        throw new Error(RESPONSE_ERROR);
      }
      const data = await readExactly(response, end - begin, heard);
      // Each range as the library asked for it: it matches answers to its requests by their start.
      for (const [b, e] of parts) {
        if (aborted) break;
        transport.onDataRange(b, parts.length === 1 ? data : data.slice(b - begin, e - begin));
      }
    } catch (err) {
      fail(err);
    } finally {
      inFlight.delete(controller);
      active -= 1;
      pump();
    }
  }

  function pump() {
    while (!aborted && active < MAX_RANGE_REQUESTS && queue.length > 0) fetchRange(takeJoined(queue));
  }

  transport.requestDataRange = (begin, end) => {
    if (aborted) return;
    if (!Number.isInteger(begin) || !Number.isInteger(end) || begin < 0 || begin >= end || end > size) {
      fail(new Error(RANGE_ERROR));
      return;
    }
    queue.push([begin, end]);
    pump();
  };
  transport.abort = () => abortAll();

  loadingTask = openDocument({
    range: transport,
    length: size,
    rangeChunkSize: RANGE_CHUNK_BYTES,
    disableRange: false,
    disableStream: true,
    disableAutoFetch: true,
  });
  try {
    return await Promise.race([loadingTask.promise, failure]);
  } catch (err) {
    abortAll();
    loadingTask.destroy();
    throw err;
  }
}
