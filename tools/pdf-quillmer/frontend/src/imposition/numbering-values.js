// The serial-number sequence the numbering panel stamps in its boxes, as the back end counts it.
// Pure functions.

export function numberingValue(start, increment, index, copy, copies, sameNumber = false) {
  const step = Number(increment) || 1;
  if (sameNumber) return start + index * step;
  const c = copies >= 1 ? copies : 1;
  return start + (index * c + copy) * step;
}

export function padNumber(value, digits = 1) {
  const n = Number(value);
  const whole = Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
  const d = Number.isFinite(Number(digits)) ? Math.min(12, Math.max(1, Math.floor(Number(digits)))) : 1;
  return String(whole).padStart(d, '0');
}

// The labels of one output page as the back end stamps them: the numbers sent, else the
// sequence for the page's set index, each padded to the digit count.
export function numberingLabels(opts, boxCount) {
  const digits = opts.digitCount ?? 1;
  if (Array.isArray(opts.numbers)) return opts.numbers.map((n) => padNumber(n, digits));
  const start = opts.startNumber ?? 0;
  const index = opts.pageIndex ?? 0;
  return Array.from({ length: boxCount }, (_, box) =>
    padNumber(numberingValue(start, opts.increment ?? 0, index, box, boxCount, opts.sameNumber === true), digits),
  );
}
