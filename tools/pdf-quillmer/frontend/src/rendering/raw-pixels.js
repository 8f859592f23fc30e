// Pictures the back end sends as raw RGBA pixels (the first card of a file just opened): put into
// a canvas at once, with nothing for the browser to decode. A JPEG, however small, is decoded on
// a later task, and on a page busy opening a file that task comes tens of milliseconds after
// the answer; the raw bytes cost a few times the JPEG's on the loopback instead.

import { base64Bytes } from '../lib/base64.js';
import { releasePicture } from './page-render.js';

// The type the back end names raw pixels with: width x height x 4 bytes, rows top first, opaque.
export const RGBA_PIXELS_TYPE = 'image/x-rgba';

export const isRgbaPixels = (image) => image?.mimeType === RGBA_PIXELS_TYPE;

// A canvas holding the image's pixels at width x height (scaled when that is not its own size),
// or null when its text does not hold exactly its pixels or no canvas can be drawn.
export function rgbaPicture(image, width, height, { doc = globalThis.document, ImageDataClass = globalThis.ImageData } = {}) {
  const w = Number(image?.width);
  const h = Number(image?.height);
  if (!Number.isInteger(w) || !Number.isInteger(h) || w < 1 || h < 1 || !ImageDataClass) return null;
  let bytes;
  try {
    bytes = base64Bytes(String(image.dataBase64 ?? ''));
  } catch {
    return null;
  }
  if (bytes.length !== w * h * 4) return null;
  const own = doc.createElement('canvas');
  own.width = w;
  own.height = h;
  const ctx = own.getContext('2d');
  if (!ctx) return null;
  ctx.putImageData(new ImageDataClass(new Uint8ClampedArray(bytes.buffer, bytes.byteOffset, bytes.length), w, h), 0, 0);
  if (w === width && h === height) return own;
  const scaled = doc.createElement('canvas');
  scaled.width = Math.max(1, width);
  scaled.height = Math.max(1, height);
  const out = scaled.getContext('2d');
  if (out) {
    out.imageSmoothingEnabled = true;
    out.imageSmoothingQuality = 'medium';
    out.drawImage(own, 0, 0, scaled.width, scaled.height);
  }
  releasePicture(own);
  return out ? scaled : null;
}
