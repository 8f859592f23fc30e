// The page numbers dialog and the draw-rectangles panel, wired once: each docks as a settings
// panel, provides its prompt and apply pair to the extension host and its drawings over the
// preview through the page's hooks. Both share the page's one stamp-font preview loader.
//
// `openPreviewPane()`: opens a collapsed preview pane without storing that.

import { createDrawRect } from './draw-rect.js';
import { createPageNumbers } from './page-numbers.js';

export function installStampPanels({ App, pageCore, hooks, commands, ui, fontPreview, openPreviewPane }) {
  const parts = { App, pageCore, ui, hooks, fonts: fontPreview, registerEscapeCloser: commands.registerEscapeCloser, openPreviewPane };
  const pageNumbers = createPageNumbers(parts);
  const drawRect = createDrawRect(parts);
  // Both draw over the preview; the list hooks take one entry of each.
  for (const part of [pageNumbers, drawRect]) hooks.provideAll(part.hooks);
  return { pageNumbers, drawRect };
}
