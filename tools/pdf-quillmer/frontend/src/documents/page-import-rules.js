// The pure rules of bringing a PDF's pages into a tab: the batches pages arrive in, the page
// sizes the back end answers, the page entries made from them (with the add-time rotation) and
// the origin of each page of a combined working file.

import { baseName } from '../lib/format.js';
import { ptToMm } from '../lib/units.js';
import { newPageId } from '../pages/page-entry.js';

// The first batch is shown before anything else is measured: one page of a large file, else
// eight. The rest come in chunks, with a pause (a frame, or 32 ms for a large file) whenever
// the chunks since the last one took CHUNK_PACE_MS, so that the grid stays usable and the
// status line is painted without the pauses adding up over thousands of pages.
export const FIRST_BATCH_PAGES = 8;
export const LARGE_FIRST_BATCH_PAGES = 1;
export const CHUNK_PAGES = 48;
// The leading pages whose sizes the back end reads in one short walk of the page tree, without
// the rest of the file: the first batch and the rows shown beside it, so that a large file's
// first screen is full before its whole geometry has been read. The back end's own limit.
export const LEADING_SIZE_PAGES = 48;
export const LARGE_CHUNK_PAUSE_MS = 32;
export const CHUNK_PACE_MS = 48;
// The back end is asked for the sizes of many chunks at once, one request ahead of the chunks
// being inserted: a round trip to it costs more than the sizes of hundreds of pages. The first
// request covers 10 chunks, so that the first of them come soon; it makes the back end read the
// whole file's geometry, so each next one takes the rest at once, up to 160 chunks (7,680 pages).
export const SIZE_REQUEST_CHUNKS = 10;
// A file of at most this many pages whose sizes were all asked with its first questions comes
// in whole in its first batch (as many as the first size request would have covered).
export const WHOLE_FIRST_BATCH_PAGES = CHUNK_PAGES * SIZE_REQUEST_CHUNKS;
export const WHOLE_SIZES_WAIT_MS = 16;
// How long the tab of a file opened into an empty tab waits for the file's first questions to
// be answered before it is made without them.
export const FIRST_ANSWERS_WAIT_MS = 100;
export const MAX_SIZE_REQUEST_CHUNKS = 160;

export const COMBINED_SOURCE_NAME = '정렬 결합 작업 PDF';

// The 1-based page ranges [{start, end}] of a file of `count` pages, in order.
export function importBatches(count, { large = false } = {}) {
  const total = Math.max(0, Math.floor(Number(count) || 0));
  if (total === 0) return [];
  const first = Math.min(large ? LARGE_FIRST_BATCH_PAGES : FIRST_BATCH_PAGES, total);
  const batches = [{ start: 1, end: first }];
  for (let start = first + 1; start <= total; start += CHUNK_PAGES) {
    batches.push({ start, end: Math.min(total, start + CHUNK_PAGES - 1) });
  }
  return batches;
}

// The given integer clamped into 0..count; the count when none is given.
export function clampInsertIndex(index, count) {
  const n = Number(index);
  if (index === undefined || index === null || index === '' || !Number.isFinite(n)) return count;
  return Math.min(count, Math.max(0, Math.trunc(n)));
}

const positive = (v) => typeof v === 'number' && Number.isFinite(v) && v > 0;

// The back end's sizes as records {pageNo, widthMM, heightMM} of pages start..end; records
// with a field that is not a positive number are dropped.
export function normalizePageSizes(answer, start, end) {
  if (!Array.isArray(answer)) return [];
  const out = [];
  for (const record of answer) {
    const pageNo = Number(record?.pageNo);
    const widthMM = Number(record?.widthMM);
    const heightMM = Number(record?.heightMM);
    if (!positive(pageNo) || !positive(widthMM) || !positive(heightMM)) continue;
    if (pageNo < start || pageNo > end) continue;
    out.push({ pageNo, widthMM, heightMM });
  }
  return out;
}

// Page k of a combined file came from `origins[k - 1]`: each source's display path repeated by
// its page count, plus one for the blank page that duplex alignment adds after an odd count.
export function pageOrigins(sources, counts, duplex) {
  const origins = [];
  sources.forEach((source, i) => {
    const count = Math.max(0, Math.floor(Number(counts[i]) || 0));
    const pages = duplex && count % 2 === 1 ? count + 1 : count;
    for (let k = 0; k < pages; k += 1) origins.push(source);
  });
  return origins;
}

// Page k of a combined file is page `numbers[k - 1]` of the file it came from: the sources
// follow one another, so the count starts again wherever the origin changes.
export function originPageNumbers(origins) {
  const numbers = new Array(origins.length);
  for (let i = 0; i < origins.length; i += 1) {
    numbers[i] = i > 0 && origins[i] === origins[i - 1] ? numbers[i - 1] + 1 : 1;
  }
  return numbers;
}

// `rotation`: {mode: "off" | "landscape-to-portrait" | "portrait-to-landscape", degrees}.
// `origin`: {filePath, origins, originPages, fallbackOrigin, sourceName}. Answers the entries and
// how many of them were turned (counts by mode). A page of a combined file also carries its page
// number in the user's file it came from (`originPageNo`), which names it to the user.
export function entriesFromSizes(records, origin, rotation) {
  let turned = 0;
  const entries = [...records]
    .sort((a, b) => a.pageNo - b.pageNo)
    .map((record) => {
      const widthMM = positive(record.widthMM) ? record.widthMM : ptToMm(Number(record.width) || 0);
      const heightMM = positive(record.heightMM) ? record.heightMM : ptToMm(Number(record.height) || 0);
      const landscape = widthMM > heightMM;
      const portrait = heightMM > widthMM;
      const turns = (rotation.mode === 'landscape-to-portrait' && landscape) || (rotation.mode === 'portrait-to-landscape' && portrait);
      let degrees = 0;
      if (turns) {
        degrees = rotation.degrees;
        turned += 1;
      }
      const entry = {
        id: newPageId(),
        filePath: origin.filePath,
        originalFilePath: origin.origins[record.pageNo - 1] ?? origin.fallbackOrigin,
        pageNo: record.pageNo,
        rotation: degrees,
        isBlank: false,
        widthMM,
        heightMM,
        sourceName: origin.sourceName,
      };
      const originPageNo = origin.originPages?.[record.pageNo - 1];
      if (originPageNo > 0) entry.originPageNo = originPageNo;
      return entry;
    });
  return { entries, turned };
}

export function sourceNameFor(displayPaths) {
  return displayPaths.length > 1 ? COMBINED_SOURCE_NAME : baseName(displayPaths[0] ?? '');
}

// "가로→세로 {n}쪽 시계" and the like; empty when nothing was turned.
export function rotationSummary(mode, turned, degrees) {
  if (mode === 'off' || turned === 0) return '';
  const direction = Number(degrees) === 270 ? '반시계' : '시계';
  const what = mode === 'portrait-to-landscape' ? '세로→가로' : '가로→세로';
  return `${what} ${turned}쪽 ${direction}`;
}
