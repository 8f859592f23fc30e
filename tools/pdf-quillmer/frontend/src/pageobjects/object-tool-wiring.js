// The object tool's one wiring step: the tool, its entry replacement and cache invalidation, and
// the properties panel, handed to the page through its hooks and the command registry.

import { createEditResults } from './object-edit-results.js';
import { createObjectProperties } from './object-properties.js';
import { createObjectSelect } from './object-select.js';

// `rendering`: the page's picture making; `previewStage`: the stage (its view mode and colour
// answers); `ui`: showToast, setStatus, errorText.
export function installObjectTool({ App, pageCore, hooks, commands, rendering, previewStage, ui }) {
  const results = createEditResults({
    pageCore,
    hooks,
    rendering,
    forgetColorMode: (key) => previewStage.controls.forgetColorMode(key),
  });
  const tool = createObjectSelect({
    App,
    pageCore,
    hooks,
    ui,
    results,
    isDualView: () => previewStage.isDualPreviewMode(),
    setSingleView: () => previewStage.setPreviewViewMode('single'),
  });
  const properties = createObjectProperties({ tool, hooks, ui });
  tool.attachProperties(properties);
  properties.wireObjectProperties();
  hooks.provideAll({ ...tool.hooks, applyOpenPanel: properties.applyIfOpen });
  commands.provide(tool.commands);
  return { tool, properties, results };
}
