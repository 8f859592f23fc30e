// Saving joins the page at boot: its commands enter the command registry, the close questions
// (program and tab) get their save, "save:progress" feeds the progress overlay, and the
// page-extraction dialog is wired with the other dialogs.

import { configureCloseRequest } from '../shell/dialogs/close-request.js';
import { createSaveCommands } from './save-commands.js';
import { applySaveProgress } from './save-progress.js';

// A hook several parts fill: each one's step runs after the earlier ones.
function chainHook(hooks, name, step) {
  const earlier = hooks[name];
  hooks[name] = (...args) => {
    earlier?.(...args);
    return step(...args);
  };
}

// `env`: as createSaveCommands, plus `EventsOn` of the bridge.
export function installSaveCommands({ EventsOn, ...env }) {
  const saving = createSaveCommands(env);
  const { hooks } = env;
  saving.provideCommands();
  hooks.saveActiveTab = saving.saveActiveDocument;
  configureCloseRequest({ saveActiveDocument: saving.saveActiveDocument });
  chainHook(hooks, 'subscribeProgressEvents', () => EventsOn('save:progress', (payload) => applySaveProgress(payload)));
  chainHook(hooks, 'wireDialogControls', (registerEscapeCloser) => saving.wirePageExtract(registerEscapeCloser));
  return saving;
}
