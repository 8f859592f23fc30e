// Formatting of lengths and file names as the page shows them.

// A length in millimetres with one decimal; "0.0" for anything that is not a finite number.
export function formatMM(value) {
  const number = typeof value === 'number' ? value : Number.NaN;
  return Number.isFinite(number) ? number.toFixed(1) : '0.0';
}

// The text after the last forward slash or backslash; the whole path when nothing follows it.
export function baseName(path) {
  const text = String(path ?? '');
  const cut = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  const tail = text.slice(cut + 1);
  return tail === '' ? text : tail;
}
