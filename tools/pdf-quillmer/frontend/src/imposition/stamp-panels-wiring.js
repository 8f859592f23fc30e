// The page numbers dialog and the draw-rectangles panel, wired once: each docks as a settings
// panel, provides its prompt and apply pair to the extension host and its drawings over the
// preview through the page's hooks. Both share the page's one stamp-font preview loader.
//
// `fontSelects`: the page's system font selects (loadSystemFontSelects), awaited by both on
// opening; `openPreviewPane()`: opens a collapsed preview pane without storing that.
//
// The object tool drives the panel's property mode: switching the tool on closes a drawing
// panel, switching it off leaves property mode, and every change of its selection is handed in
// (read through `objectToolLink`) so that one selected rectangle opens the panel for it.

import { createDrawRect } from './draw-rect.js';
import { createPageNumbers } from './page-numbers.js';

export function installStampPanels({ App, pageCore, hooks, commands, ui, fontPreview, fontSelects, openPreviewPane }) {
  const parts = { App, pageCore, ui, hooks, fonts: fontPreview, fontSelects, registerEscapeCloser: commands.registerEscapeCloser, openPreviewPane };
  const pageNumbers = createPageNumbers(parts);
  const drawRect = createDrawRect(parts);
  // Both draw over the preview; the list hooks take one entry of each.
  for (const part of [pageNumbers, drawRect]) hooks.provideAll(part.hooks);
  hooks.provideAll(objectToolHooks(drawRect, hooks));
  return { pageNumbers, drawRect };
}

export function objectToolHooks(drawRect, hooks) {
  return {
    closeDrawRectDialog: () => drawRect.closeDrawRectDialog(true),
    leaveDrawRectProperties: () => drawRect.properties.leave(),
    syncDrawRectProperties: () => {
      drawRect.properties.sync(hooks.get('objectToolLink')?.selection() ?? null);
      return drawRect.properties.isOn();
    },
  };
}
