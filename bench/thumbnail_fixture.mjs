// Writes the inputs of the page benchmarks: long PDFs of mixed pages. Every page carries lines
// of Helvetica text and (unless `pictures` is off) a 400 × 300 colour mosaic picture of its own
// image object (Flate, decoded per page, so no page is cheaper than a real scan-and-text
// document's); every seventh page is landscape, so the grid's rows are not all alike.
//
// Where the page dictionaries lie decides how much of the file the display library reads before
// it opens the document: it walks the page tree to the last page, and a flat /Pages node makes
// it fetch every page dictionary. `layout`:
//   "grouped"  the page dictionaries follow the page tree, one after another, as qpdf writes
//              them: the display library opens the file with a few range requests;
//   "spread"   each page dictionary follows its own content and picture, as a writer that emits
//              page by page does: the dictionaries sit in every part of the file and the display
//              library has to fetch all of it.
// `damagedXref`: every offset of the cross-reference table points a few bytes past its object,
// as in a file edited without its table being rewritten; qpdf and MuPDF rebuild the table.
//
// Pictures come from a small pool (each page still has an image object of its own bytes), so
// that thousands of pages are written in seconds.

import { open } from 'node:fs/promises';
import { deflateSync } from 'node:zlib';

const A4 = { width: 595, height: 842 };
const IMAGE = { width: 400, height: 300 };
const PICTURE_POOL = 32;
const XREF_DAMAGE_BYTES = 13;
const WRITE_BATCH_BYTES = 8 * 1024 * 1024;

// A picture that differs with its seed.
function pictureBytes(seed) {
  const { width, height } = IMAGE;
  const rgb = Buffer.alloc(width * height * 3);
  // Tiles of 4 × 4 px: a mosaic of colours that changes with the seed. The decoder still has the
  // whole raster to unpack.
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const tx = x >> 2;
      const ty = y >> 2;
      const at = (y * width + x) * 3;
      rgb[at] = (tx * 3 + seed * 7) & 255;
      rgb[at + 1] = ((ty * 5) ^ (seed * 5)) & 255;
      rgb[at + 2] = ((tx ^ ty) * 4 + seed * 13) & 255;
    }
  }
  return deflateSync(rgb);
}

function textLines(pageNo, size) {
  const lines = [];
  const count = Math.floor((size.height - 120) / 16);
  for (let i = 0; i < count; i += 1) {
    lines.push(`(Page ${pageNo} line ${i + 1}: the quick brown fox jumps over the lazy dog 0123456789) Tj 0 -16 Td`);
  }
  return `BT /F1 11 Tf 50 ${size.height - 60} Td ${lines.join(' ')} ET\n`;
}

const pageSize = (pageNo) => (pageNo % 7 === 0 ? { width: A4.height, height: A4.width } : A4);

// Answers the bytes written.
export async function writeMixedPdf(path, pageCount, { layout = 'grouped', pictures = true, damagedXref = false } = {}) {
  if (layout !== 'grouped' && layout !== 'spread') throw new Error(`unknown layout ${layout}`);
  const pool = pictures ? Array.from({ length: Math.min(PICTURE_POOL, pageCount) }, (_, i) => pictureBytes(i + 1)) : [];
  const file = await open(path, 'w');
  const offsets = [];
  let length = 0;
  let pending = [];
  let pendingBytes = 0;
  const flush = async () => {
    if (pending.length === 0) return;
    await file.write(Buffer.concat(pending));
    pending = [];
    pendingBytes = 0;
  };
  const emit = async (buffer) => {
    pending.push(buffer);
    pendingBytes += buffer.length;
    length += buffer.length;
    if (pendingBytes >= WRITE_BATCH_BYTES) await flush();
  };
  const put = async (id, head, stream = null) => {
    offsets[id] = length;
    await emit(Buffer.from(`${id} 0 obj\n${head}\n`, 'latin1'));
    if (stream) {
      await emit(Buffer.from('stream\n', 'latin1'));
      await emit(stream);
      await emit(Buffer.from('\nendstream\n', 'latin1'));
    }
    await emit(Buffer.from('endobj\n', 'latin1'));
  };

  try {
    await emit(Buffer.from('%PDF-1.7\n%\xe2\xe3\xcf\xd3\n', 'latin1'));
    // Object numbers: 1 catalog, 2 page tree, 3 font, then per page: page, contents, picture.
    const catalog = 1;
    const tree = 2;
    const font = 3;
    const ids = (pageNo) => {
      const base = 4 + (pageNo - 1) * 3;
      return { page: base, contents: base + 1, image: base + 2 };
    };
    const lastId = 3 + pageCount * 3;

    const pageDict = (pageNo) => {
      const size = pageSize(pageNo);
      const xobjects = pictures ? ` /XObject << /Im1 ${ids(pageNo).image} 0 R >>` : '';
      return (
        `<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 ${size.width} ${size.height}] ` +
        `/Resources << /Font << /F1 ${font} 0 R >>${xobjects} >> /Contents ${ids(pageNo).contents} 0 R >>`
      );
    };
    const pageStreams = async (pageNo) => {
      const size = pageSize(pageNo);
      let content = textLines(pageNo, size);
      if (pictures) {
        const data = pool[(pageNo - 1) % pool.length];
        await put(
          ids(pageNo).image,
          `<< /Type /XObject /Subtype /Image /Width ${IMAGE.width} /Height ${IMAGE.height} /ColorSpace /DeviceRGB ` +
            `/BitsPerComponent 8 /Filter /FlateDecode /Length ${data.length} >>`,
          data,
        );
        const w = size.width - 100;
        const h = (w * IMAGE.height) / IMAGE.width;
        content = `q ${w} 0 0 ${h} 50 ${size.height / 2 - h / 2} cm /Im1 Do Q\n${content}`;
      } else {
        // An unused number still needs an entry: a free one.
        offsets[ids(pageNo).image] = null;
      }
      const stream = deflateSync(Buffer.from(content, 'latin1'), { level: 1 });
      await put(ids(pageNo).contents, `<< /Length ${stream.length} /Filter /FlateDecode >>`, stream);
    };

    const kids = Array.from({ length: pageCount }, (_, i) => `${ids(i + 1).page} 0 R`).join(' ');
    await put(catalog, `<< /Type /Catalog /Pages ${tree} 0 R >>`);
    await put(tree, `<< /Type /Pages /Kids [${kids}] /Count ${pageCount} >>`);
    await put(font, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
    if (layout === 'grouped') {
      for (let pageNo = 1; pageNo <= pageCount; pageNo += 1) await put(ids(pageNo).page, pageDict(pageNo));
      for (let pageNo = 1; pageNo <= pageCount; pageNo += 1) await pageStreams(pageNo);
    } else {
      for (let pageNo = 1; pageNo <= pageCount; pageNo += 1) {
        await pageStreams(pageNo);
        await put(ids(pageNo).page, pageDict(pageNo));
      }
    }

    const xref = length;
    const shift = damagedXref ? XREF_DAMAGE_BYTES : 0;
    const rows = ['xref', `0 ${lastId + 1}`, '0000000000 65535 f '];
    for (let id = 1; id <= lastId; id += 1) {
      const at = offsets[id];
      rows.push(at == null ? '0000000000 00001 f ' : `${String(at + shift).padStart(10, '0')} 00000 n `);
    }
    rows.push('trailer', `<< /Size ${lastId + 1} /Root ${catalog} 0 R >>`, 'startxref', String(xref), '%%EOF', '');
    await emit(Buffer.from(rows.join('\n'), 'latin1'));
    await flush();
  } finally {
    await file.close();
  }
  return length;
}
