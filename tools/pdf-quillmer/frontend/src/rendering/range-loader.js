// Opens a display-library document over byte-range requests to a preview URL of the back end,
// so that only the parts of a file that a page needs cross the loopback connection.
//
// The display library asks its range transport for byte ranges; this loader turns each into one
// `GET` with a Range header, at most MAX_RANGE_REQUESTS at a time, and hands back only answers
// that are exactly the bytes asked for (status 206 and the very Content-Range): a server that
// answers a range with the whole file, or with other bytes, would otherwise be stitched into the
// document at the wrong place. The first failure ends the whole load.

export const RANGE_CHUNK_BYTES = 262144; // 256 KiB
export const MAX_RANGE_REQUESTS = 2;

export const SIZE_ERROR = 'PDF 파일 크기를 확인하지 못했습니다.';
export const RESPONSE_ERROR = 'PDF 부분 읽기 응답이 올바르지 않습니다.';
export const LENGTH_ERROR = 'PDF 부분 읽기 크기가 올바르지 않습니다.';
export const RANGE_ERROR = 'PDF 부분 읽기 범위가 올바르지 않습니다.';

// `url` is absolute; `RangeTransport` is the display library's PDFDataRangeTransport class and
// `openDocument` its document opener (it adds the page's display-library options). Resolves with
// the opened document.
export async function loadPdfByRanges(url, RangeTransport, openDocument, fetchFn = (...args) => fetch(...args)) {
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

  async function fetchRange(begin, end) {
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
      const data = new Uint8Array(await response.arrayBuffer());
      if (data.byteLength !== end - begin) throw new Error(LENGTH_ERROR);
      if (!aborted) transport.onDataRange(begin, data);
    } catch (err) {
      fail(err);
    } finally {
      inFlight.delete(controller);
      active -= 1;
      pump();
    }
  }

  function pump() {
    while (!aborted && active < MAX_RANGE_REQUESTS && queue.length > 0) {
      const [begin, end] = queue.shift();
      fetchRange(begin, end);
    }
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
