// Boxes (page fractions, lib/boxes.js) read and typed in millimetres of a reference page, for
// the panels that list their boxes and offer X, Y, width and height fields.
//
// The millimetres are those of the page as it shows: the entry's effective size (crop, scale
// and a quarter turn applied). The size stored in the list (the source page before its turn
// and crop) gives wrong millimetres on turned or cropped pages.

import { normalizeBox } from '../lib/boxes.js';
import { effectiveSize } from './page-entry.js';

const DEFAULT_SIZE = Object.freeze({ widthMM: 210, heightMM: 297 });
const MIN_TYPED_SIDE_MM = 1;

// The size the mm values are measured on; A4 when the entry has none.
export function boxPageSize(entry) {
  const size = entry ? effectiveSize(entry) : null;
  return size && size.widthMM > 0 && size.heightMM > 0 ? size : { ...DEFAULT_SIZE };
}

const mm = (v) => Math.round(v * 10) / 10;

export function boxInMM(box, size) {
  return {
    x: mm(box.left * size.widthMM),
    y: mm(box.top * size.heightMM),
    width: mm((box.right - box.left) * size.widthMM),
    height: mm((box.bottom - box.top) * size.heightMM),
  };
}

// One list row: "1. 10.0, 20.0　40.0×16.0".
export function boxRowText(box, index, size) {
  const v = boxInMM(box, size);
  return `${index + 1}. ${v.x.toFixed(1)}, ${v.y.toFixed(1)}\u3000${v.width.toFixed(1)}×${v.height.toFixed(1)}`;
}

// A box with one field typed in mm ("x" keeps the width, "y" the height), normalised. What
// cannot be a place or a size (not a number, negative, a side below 1 mm) leaves the box as it is.
export function boxWithField(box, field, valueMM, size) {
  const v = typeof valueMM === 'string' && valueMM.trim() === '' ? Number.NaN : Number(valueMM);
  if (!Number.isFinite(v) || v < 0) return box;
  if ((field === 'width' || field === 'height') && v < MIN_TYPED_SIDE_MM) return box;
  const next = { ...box };
  if (field === 'x') {
    const w = box.right - box.left;
    next.left = v / size.widthMM;
    next.right = next.left + w;
  } else if (field === 'y') {
    const h = box.bottom - box.top;
    next.top = v / size.heightMM;
    next.bottom = next.top + h;
  } else if (field === 'width') {
    next.right = box.left + v / size.widthMM;
  } else if (field === 'height') {
    next.bottom = box.top + v / size.heightMM;
  }
  return normalizeBox(next) ?? box;
}
