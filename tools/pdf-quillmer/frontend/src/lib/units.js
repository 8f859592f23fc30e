// Lengths on the page: millimetres, what the user types and reads, and PDF points, what the back
// end and the files speak, 72 to the inch. Every conversion of the page goes through here, with
// the division last so that whole inches stay whole (14400 pt is 5080 mm, not 5079.999…).

export const MM_PER_INCH = 25.4;
export const POINTS_PER_INCH = 72;

export const mmToPt = (mm) => (mm * POINTS_PER_INCH) / MM_PER_INCH;
export const ptToMm = (pt) => (pt * MM_PER_INCH) / POINTS_PER_INCH;
// Pixels of a picture of `mm` at `dpi` dots per inch, unrounded.
export const mmToPixels = (mm, dpi) => (mm * dpi) / MM_PER_INCH;
