// The numbering tools' one wiring step. It makes the page's one stamp-font preview loader,
// which every stamping panel and dialog shares (a face registered once serves them all).

import { createFontPreviewLoader } from './font-preview.js';

export function installImposition({ App }) {
  const fontPreview = createFontPreviewLoader({ readFontData: (path) => App.GetSystemFontData(path) });
  return { fontPreview };
}
