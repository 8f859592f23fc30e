// Writes the inputs of the large-file benchmarks as users bring them:
//
// `writeScanPdf`: a scanned book. A4 pages, each nothing but a full-page 300 dpi JPEG
// (2479 × 3508) of its own, in one flat page tree, written page by page as a scanner's writer
// does (each page's picture, contents and dictionary one after another, the tree at the end):
// a reader has to visit every part of the file to find every page. The pictures are rendered by
// Ghostscript from a few pages of text and shapes; each page's JPEG carries a comment with its
// page number, so no two image streams are the same bytes and nothing can be shared between
// pages. As many pages as the time budget allows are written, up to `maxPages`.
//
// `writeJoinedFile`: pages joined by qpdf from many small files of different producers' shapes
// (a flat tree of text pages with a picture each; a nested tree whose boxes and resources are
// inherited from the tree, drawings on US Letter; the first shape rewritten by qpdf into object
// streams), a third of the pages with a /CropBox inside the media box, some of those turned.

import { spawnSync } from 'node:child_process';
import { mkdtemp, open, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { deflateSync } from 'node:zlib';

const A4 = { width: 595, height: 842 };
const SCAN_PX = { width: 2479, height: 3508 };
const PICTURE_POOL = 8;
const PHOTO = { width: 200, height: 150 };
// Marks on a drawing sheet: a map's or a plan's worth of small paths, slow for every renderer.
const SHEET_MARKS = 15000;
const WRITE_BATCH_BYTES = 8 * 1024 * 1024;

// A PostScript page of text lines and a gray block, different for each seed.
function scanPagePostScript(seed) {
  const lines = [];
  for (let i = 0; i < 25 + (seed % 5); i += 1) {
    lines.push(`50 ${790 - i * 24} moveto (Scanned page ${seed} line ${i + 1}: words of a letter, 0123456789) show`);
  }
  return [
    '%!PS',
    '/Times-Roman findfont 12 scalefont setfont',
    `${0.94 + (seed % 4) * 0.01} setgray 0 0 595 842 rectfill`,
    '0 setgray',
    ...lines,
    `0.3 setgray ${120 + seed * 20} 80 200 ${100 + seed * 10} rectfill`,
    'showpage',
    '',
  ].join('\n');
}

// The pool of scan JPEGs, rendered by Ghostscript at 300 dpi.
async function scanPictures(folder) {
  const pictures = [];
  for (let seed = 1; seed <= PICTURE_POOL; seed += 1) {
    const ps = path.join(folder, `scan-${seed}.ps`);
    const jpeg = path.join(folder, `scan-${seed}.jpg`);
    await writeFile(ps, scanPagePostScript(seed));
    const run = spawnSync('gs', [
      '-q',
      '-dSAFER',
      '-dBATCH',
      '-dNOPAUSE',
      '-sDEVICE=jpeg',
      '-dJPEGQ=40',
      '-dTextAlphaBits=4',
      '-dGraphicsAlphaBits=4',
      '-r300',
      `-g${SCAN_PX.width}x${SCAN_PX.height}`,
      `-sOutputFile=${jpeg}`,
      ps,
    ]);
    if (run.status !== 0) throw new Error(`gs could not render the scan pictures: ${run.stderr}`);
    pictures.push(await readFile(jpeg));
  }
  return pictures;
}

// The JPEG with a comment segment (COM) naming the page right after its start marker.
function jpegOfPage(jpeg, pageNo) {
  const text = Buffer.from(`page ${pageNo}`, 'latin1');
  const segment = Buffer.alloc(4 + text.length);
  segment[0] = 0xff;
  segment[1] = 0xfe;
  segment.writeUInt16BE(text.length + 2, 2);
  text.copy(segment, 4);
  return Buffer.concat([jpeg.subarray(0, 2), segment, jpeg.subarray(2)]);
}

// A PDF file written object by object: offsets kept, writes batched.
async function pdfWriter(filePath) {
  const file = await open(filePath, 'w');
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
  // The classic cross-reference table and trailer; answers the bytes written.
  const finish = async (root) => {
    const xref = length;
    const rows = ['xref', `0 ${offsets.length}`, '0000000000 65535 f '];
    for (let id = 1; id < offsets.length; id += 1) {
      const at = offsets[id];
      rows.push(at == null ? '0000000000 00001 f ' : `${String(at).padStart(10, '0')} 00000 n `);
    }
    rows.push('trailer', `<< /Size ${offsets.length} /Root ${root} 0 R >>`, 'startxref', String(xref), '%%EOF', '');
    await emit(Buffer.from(rows.join('\n'), 'latin1'));
    await flush();
    await file.close();
    return length;
  };
  await emit(Buffer.from('%PDF-1.7\n%\xe2\xe3\xcf\xd3\n', 'latin1'));
  return { put, finish, abort: () => file.close(), offset: () => length };
}

// Answers {pages, bytes, ms}: the pages written within `budgetMs` (at least `minPages`).
export async function writeScanPdf(filePath, { maxPages = 5000, minPages = 50, budgetMs = 60_000 } = {}) {
  const started = performance.now();
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-scanpool-'));
  let pictures;
  try {
    pictures = await scanPictures(folder);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
  const writer = await pdfWriter(filePath);
  // Object numbers: 1 catalog, 2 page tree, then per page: picture, contents, page.
  const ids = (pageNo) => {
    const base = 3 + (pageNo - 1) * 3;
    return { image: base, contents: base + 1, page: base + 2 };
  };
  const content = deflateSync(Buffer.from(`q ${A4.width} 0 0 ${A4.height} 0 0 cm /Im1 Do Q\n`, 'latin1'));
  let pages = 0;
  try {
    while (pages < maxPages && (pages < minPages || performance.now() - started < budgetMs)) {
      const pageNo = pages + 1;
      const jpeg = jpegOfPage(pictures[pageNo % pictures.length], pageNo);
      const id = ids(pageNo);
      await writer.put(
        id.image,
        `<< /Type /XObject /Subtype /Image /Width ${SCAN_PX.width} /Height ${SCAN_PX.height} ` +
          `/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>`,
        jpeg,
      );
      await writer.put(id.contents, `<< /Length ${content.length} /Filter /FlateDecode >>`, content);
      await writer.put(
        id.page,
        `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${A4.width} ${A4.height}] ` +
          `/Resources << /XObject << /Im1 ${id.image} 0 R >> >> /Contents ${id.contents} 0 R >>`,
      );
      pages = pageNo;
    }
    const kids = Array.from({ length: pages }, (_, i) => `${ids(i + 1).page} 0 R`).join(' ');
    await writer.put(2, `<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`);
    await writer.put(1, '<< /Type /Catalog /Pages 2 0 R >>');
    const bytes = await writer.finish(1);
    return { pages, bytes, ms: performance.now() - started };
  } catch (err) {
    await writer.abort().catch(() => {});
    throw err;
  }
}

// One small file of `shape` ("flat", "nested" or "packed") holding the pages `pages` (their
// numbers in the joined file, which decide the crop boxes and turns).
function smallFile(shape, pages) {
  const objects = [];
  const add = (text) => {
    objects.push(text);
    return objects.length;
  };
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  // A photo's worth of detail: noise that does not compress, decoded whole for every render.
  let seed = Math.imul(pages[0], 2654435761) >>> 0;
  const samples = Buffer.alloc(PHOTO.width * PHOTO.height * 3);
  for (let i = 0; i < samples.length; i += 1) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    samples[i] = (seed >>> 24) & 255;
  }
  const picture = deflateSync(samples, { level: 1 });
  const kids = [];
  const treeId = objects.length + 1;
  add('TREE');
  const nested = shape === 'nested';
  const size = nested ? { width: 612, height: 792 } : A4;
  for (const n of pages) {
    const image = add(
      `<< /Type /XObject /Subtype /Image /Width ${PHOTO.width} /Height ${PHOTO.height} /ColorSpace /DeviceRGB /BitsPerComponent 8 ` +
        `/Filter /FlateDecode /Length ${picture.length} >>\nstream\n${picture.toString('latin1')}\nendstream`,
    );
    const text = nested
      ? `0.2 0.4 0.8 RG 4 w 60 60 ${size.width - 120} ${size.height - 120} re S ` +
        Array.from({ length: SHEET_MARKS }, (_, i) => {
          const x = 70 + ((i * 37) % (size.width - 150));
          const y = 70 + ((i * 53 + n) % (size.height - 150));
          return `${(i % 7) / 7} ${(i % 5) / 5} ${(i % 3) / 3} rg ${x} ${y} m ${x + 9} ${y + 3} l ${x + 4} ${y + 8} l f`;
        }).join(' ') +
        ` BT /F1 18 Tf 80 ${size.height - 100} Td (Drawing sheet ${n}) Tj ET`
      : `q 300 0 0 225 150 420 cm /Im1 Do Q BT /F1 11 Tf 60 ${size.height - 80} Td ` +
        Array.from({ length: 20 }, (_, i) => `(Page ${n} line ${i + 1}: a joined document of many producers) Tj 0 -14 Td`).join(' ') +
        ' ET';
    const body = deflateSync(Buffer.from(text, 'latin1'));
    const contents = add(`<< /Length ${body.length} /Filter /FlateDecode >>\nstream\n${body.toString('latin1')}\nendstream`);
    const crop = n % 3 === 0 ? ` /CropBox [36 48 ${size.width - 30} ${size.height - 60}]` : '';
    const turn = n % 9 === 0 ? ' /Rotate 90' : '';
    const own = nested
      ? `/Resources << /XObject << /Im1 ${image} 0 R >> /Font << /F1 ${font} 0 R >> >>`
      : `/MediaBox [0 0 ${size.width} ${size.height}] /Resources << /Font << /F1 ${font} 0 R >> /XObject << /Im1 ${image} 0 R >> >>`;
    kids.push(add(`<< /Type /Page /Parent ${nested ? treeId + 0 : treeId} 0 R ${own} /Contents ${contents} 0 R${crop}${turn} >>`));
  }
  if (nested) {
    // The pages sit under a middle node; the root holds the box the pages inherit.
    const middle = add(`<< /Type /Pages /Parent ${treeId} 0 R /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`);
    for (const k of kids) objects[k - 1] = objects[k - 1].replace(`/Parent ${treeId} 0 R`, `/Parent ${middle} 0 R`);
    objects[treeId - 1] = `<< /Type /Pages /Kids [${middle} 0 R] /Count ${kids.length} /MediaBox [0 0 ${size.width} ${size.height}] >>`;
  } else {
    objects[treeId - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  }
  const root = add(`<< /Type /Catalog /Pages ${treeId} 0 R >>`);
  let out = '%PDF-1.6\n%\xe2\xe3\xcf\xd3\n';
  const offsets = [];
  objects.forEach((text, i) => {
    offsets.push(Buffer.byteLength(out, 'latin1'));
    out += `${i + 1} 0 obj\n${text}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${root} 0 R /Info << /Producer (${shape} writer) >> >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

const run = (command, args) => {
  const done = spawnSync(command, args);
  // qpdf answers 3 for warnings only.
  if (done.status !== 0 && !(command === 'qpdf' && done.status === 3)) {
    throw new Error(`${command} failed (${done.status}): ${done.stderr}`);
  }
};

// Answers {pages, files, cropped, bytes}: `fileCount` files of 1 to 3 pages each joined into
// `filePath`.
export async function writeJoinedFile(filePath, { fileCount = 160 } = {}) {
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-joined-'));
  try {
    const shapes = ['flat', 'nested', 'packed'];
    const files = [];
    let next = 1;
    for (let f = 0; f < fileCount; f += 1) {
      const pages = Array.from({ length: 1 + ((f * 5) % 3) }, () => next++);
      const shape = shapes[f % shapes.length];
      const file = path.join(folder, `part-${f}.pdf`);
      await writeFile(file, smallFile(shape === 'packed' ? 'flat' : shape, pages));
      if (shape === 'packed') {
        const packed = path.join(folder, `part-${f}-packed.pdf`);
        run('qpdf', ['--object-streams=generate', file, packed]);
        files.push(packed);
      } else {
        files.push(file);
      }
    }
    run('qpdf', ['--empty', '--keep-files-open=y', '--pages', ...files, '--', filePath]);
    const pages = next - 1;
    const bytes = (await readFile(filePath)).length;
    return { pages, files: fileCount, cropped: Math.floor(pages / 3), bytes };
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}
