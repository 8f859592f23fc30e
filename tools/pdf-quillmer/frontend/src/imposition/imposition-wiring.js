// The imposition dialogs' one wiring step: each dialog is made here and handed to the extension
// host through the page's hooks (the plug-ins reach them as prompt and apply pairs).

import { createNUpDialog } from './nup-dialog.js';

// `ui`: showToast, setBusy, setStatus, errorText; `commands`: the command registry.
export function installImposition({ App, pageCore, hooks, ui, commands }) {
  const nup = createNUpDialog({ App, pageCore, ui, hooks, registerEscapeCloser: commands.registerEscapeCloser });
  hooks.provideAll(nup.hooks);
  return { nup };
}
