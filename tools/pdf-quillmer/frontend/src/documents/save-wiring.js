// Saving joins the page at boot: its commands enter the command registry, and its hooks give the
// tab close question its save, feed "save:progress" to the progress overlay and wire the
// page-extraction dialog with the other dialogs.

import { createSaveCommands } from './save-commands.js';
import { applySaveProgress } from './save-progress.js';

// `env`: as createSaveCommands, plus `EventsOn` of the bridge. Answers the save commands and the
// hooks they provide.
export function installSaveCommands({ EventsOn, ...env }) {
  const saving = createSaveCommands(env);
  saving.provideCommands();
  return {
    ...saving,
    hooks: {
      saveActiveTab: saving.saveActiveDocument,
      subscribeProgressEvents: () => EventsOn('save:progress', (payload) => applySaveProgress(payload)),
      wireDialogControls: (registerEscapeCloser) => saving.wirePageExtract(registerEscapeCloser),
    },
  };
}
