// The preview's centre guides as other tools read them: whether they are shown (a class on the
// workspace), the stored inset and the inset box it draws on a page.

export const CENTER_GUIDES_KEY = 'pdf-merge-center-guides';
export const CENTER_GUIDE_INSET_KEY = 'pdf-merge-center-guide-inset';
export const CENTER_GUIDES_CLASS = 'center-guides-visible';

// The box is drawn only on pages at least this wide and high.
export const INSET_MIN_PAGE_MM = 100;
export const INSET_MAX_MM = 80;

// The inset box of a page widthMM × heightMM as percentages of the page from each edge, or null
// when the page is under 100 mm either way or the inset is 0 or reaches half of a side.
export function insetBox(widthMM, heightMM, insetMM) {
  if (!(widthMM >= INSET_MIN_PAGE_MM && heightMM >= INSET_MIN_PAGE_MM)) return null;
  if (!(insetMM > 0) || insetMM >= widthMM / 2 || insetMM >= heightMM / 2) return null;
  const across = (insetMM / widthMM) * 100;
  const down = (insetMM / heightMM) * 100;
  return { left: across, right: across, top: down, bottom: down };
}
