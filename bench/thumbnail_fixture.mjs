// Writes the thumbnail benchmark's input: a long PDF of mixed pages. Every page carries lines
// of Helvetica text; every other page also a colour mosaic picture of its own (Flate, decoded
// per page, so no page is cheaper than a real scan-and-text document's); every seventh page is
// landscape, so the grid's rows are not all alike.

import { writeFile } from 'node:fs/promises';
import { deflateSync } from 'node:zlib';

const A4 = { width: 595, height: 842 };
const IMAGE = { width: 400, height: 300 };

// A picture that differs from page to page.
function pictureBytes(pageNo) {
  const { width, height } = IMAGE;
  const rgb = Buffer.alloc(width * height * 3);
  // Tiles of 4 × 4 px: a mosaic of colours that changes with the page. The decoder still has the
  // whole raster to unpack; the file stays small enough not to count as a large file.
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const tx = x >> 2;
      const ty = y >> 2;
      const at = (y * width + x) * 3;
      rgb[at] = (tx * 3 + pageNo * 7) & 255;
      rgb[at + 1] = ((ty * 5) ^ (pageNo * 5)) & 255;
      rgb[at + 2] = ((tx ^ ty) * 4 + pageNo * 13) & 255;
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

// Answers the bytes written.
export async function writeMixedPdf(path, pageCount) {
  const chunks = [];
  const offsets = [];
  let length = 0;
  let nextId = 0;
  const reserve = () => (nextId += 1);
  const put = (id, head, stream = null) => {
    offsets[id] = length;
    const parts = [Buffer.from(`${id} 0 obj\n${head}\n`, 'latin1')];
    if (stream) parts.push(Buffer.from('stream\n', 'latin1'), stream, Buffer.from('\nendstream\n', 'latin1'));
    parts.push(Buffer.from('endobj\n', 'latin1'));
    for (const part of parts) {
      chunks.push(part);
      length += part.length;
    }
  };
  const header = Buffer.from('%PDF-1.7\n%\xe2\xe3\xcf\xd3\n', 'latin1');
  chunks.push(header);
  length += header.length;

  const catalog = reserve();
  const tree = reserve();
  const font = reserve();
  put(font, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  const kids = [];
  for (let pageNo = 1; pageNo <= pageCount; pageNo += 1) {
    const size = pageNo % 7 === 0 ? { width: A4.height, height: A4.width } : A4;
    let content = textLines(pageNo, size);
    let xobjects = '';
    if (pageNo % 2 === 1) {
      const image = reserve();
      const data = pictureBytes(pageNo);
      put(
        image,
        `<< /Type /XObject /Subtype /Image /Width ${IMAGE.width} /Height ${IMAGE.height} /ColorSpace /DeviceRGB ` +
          `/BitsPerComponent 8 /Filter /FlateDecode /Length ${data.length} >>`,
        data,
      );
      xobjects = ` /XObject << /Im1 ${image} 0 R >>`;
      const w = size.width - 100;
      const h = (w * IMAGE.height) / IMAGE.width;
      content = `q ${w} 0 0 ${h} 50 ${size.height / 2 - h / 2} cm /Im1 Do Q\n${content}`;
    }
    const stream = deflateSync(Buffer.from(content, 'latin1'));
    const contents = reserve();
    put(contents, `<< /Length ${stream.length} /Filter /FlateDecode >>`, stream);
    const page = reserve();
    put(
      page,
      `<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 ${size.width} ${size.height}] ` +
        `/Resources << /Font << /F1 ${font} 0 R >>${xobjects} >> /Contents ${contents} 0 R >>`,
    );
    kids.push(page);
  }
  put(tree, `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`);
  put(catalog, `<< /Type /Catalog /Pages ${tree} 0 R >>`);

  const xref = length;
  let table = `xref\n0 ${nextId + 1}\n0000000000 65535 f \n`;
  for (let id = 1; id <= nextId; id += 1) table += `${String(offsets[id]).padStart(10, '0')} 00000 n \n`;
  table += `trailer\n<< /Size ${nextId + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  chunks.push(Buffer.from(table, 'latin1'));
  const bytes = Buffer.concat(chunks);
  await writeFile(path, bytes);
  return bytes.length;
}
