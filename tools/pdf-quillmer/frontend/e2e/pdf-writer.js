// Writes small valid PDF files for the browser tests: every page has its own size and a black
// square in its top-left quarter, so that a test can tell from a picture's pixels how the page
// was turned or cut. A test that needs other content draws one page of its own with
// writeContentPdf, or builds its objects and takes the file's bytes from pdfBytes.

import { writeFile } from 'node:fs/promises';

// The bytes of a PDF file of `objects` (their bodies; object n is objects[n - 1]) whose catalog
// is object `root`, with a correct cross-reference table.
export function pdfBytes(objects, root, version = '1.7') {
  let text = `%PDF-${version}\n`;
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(text));
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(text);
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root ${root} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
}

// One page of `width` × `height` pt drawn by the operators `content` alone (no resources).
export async function writeContentPdf(path, { width, height }, content) {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Contents 4 0 R >>`,
    `<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}endstream`,
  ];
  await writeFile(path, pdfBytes(objects, 1));
}

// `pages`: [{width, height, cropBox?: [llx, lly, urx, ury], rotate?}] in points. Answers the
// bytes written.
export async function writeMarkedPdf(path, pages) {
  const objects = [];
  const add = (body) => {
    objects.push(body);
    return objects.length;
  };
  const catalog = add(null);
  const tree = add(null);
  const kids = pages.map(({ width, height, cropBox, rotate }) => {
    const content = `0 0 0 rg 0 ${height / 2} ${width / 2} ${height / 2} re f\n`;
    const stream = add(`<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}endstream`);
    const crop = cropBox ? ` /CropBox [${cropBox.join(' ')}]` : '';
    const turn = rotate ? ` /Rotate ${rotate}` : '';
    return add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 ${width} ${height}]${crop}${turn} /Contents ${stream} 0 R >>`);
  });
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  objects[tree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;

  const bytes = pdfBytes(objects, catalog);
  await writeFile(path, bytes);
  return bytes.length;
}

// `count` pages of `width` × `height` pt, each showing only its 1-based number in Helvetica, so
// that text extraction of an imposed sheet tells which pages it carries and in which order.
export async function writeNumberedPdf(path, count, { width = 420, height = 595 } = {}) {
  const objects = [];
  const add = (body) => {
    objects.push(body);
    return objects.length;
  };
  const catalog = add(null);
  const tree = add(null);
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  const kids = [];
  for (let n = 1; n <= count; n += 1) {
    const content = `BT /F1 48 Tf ${width / 2 - 20} ${height / 2} Td (${n}) Tj ET\n`;
    const stream = add(`<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}endstream`);
    kids.push(
      add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 ${width} ${height}] ` + `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${stream} 0 R >>`),
    );
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  objects[tree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  const bytes = pdfBytes(objects, catalog);
  await writeFile(path, bytes);
  return bytes.length;
}
