// The assistant chat's one wiring step: the chat panel over the bound SendAIChat, the `aiChat`
// command of `btnAIChat`, and the collaborators it shares with the AI dialogs (the failure
// report, the page-side cleaning of details, the connection dialog and the settings snapshot
// that dialog keeps).
//
// `ui`: showToast, isBusy; `commands`: the command registry.

import { aiSettingsSnapshot, onAISettingsSaved, openAIConnectionDialog, rememberAISettings } from './ai-connection-dialog.js';
import { showAIFailureDialog } from './ai-failure-dialog.js';
import { createAIChatPanel } from './ai-chat-panel.js';
import { redactAIDetails } from './ai-redact.js';

export function installAIChat({ App, hooks, commands, ui }) {
  const chat = createAIChatPanel({
    App,
    hooks,
    ui,
    failures: { show: (failure) => showAIFailureDialog(failure), redact: redactAIDetails },
    settings: { snapshot: aiSettingsSnapshot, remember: rememberAISettings, onSaved: onAISettingsSaved },
    openConnectionDialog: () => openAIConnectionDialog(),
  });
  commands.provide({ aiChat: () => chat.openAIChatPanel() });
  hooks.provide('wireDialogControls', () => chat.wire());
  return chat;
}
