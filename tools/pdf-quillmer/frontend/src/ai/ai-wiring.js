// The AI part's one wiring step: the connection dialog, the failure report, the usage card and
// the waiting block of an AI bleed run, handed to the rest of the page through its hooks (the
// bleed panel's "AI API 설정…" and the plug-in host's openAIConnectionSettings, the keyboard's
// closeAIFailure, the bleed run's reports).
//
// `ui`: showToast, confirmCard.

import { configureAIConnectionDialog, mountAIConnectionDialog, openAIConnectionDialog, wireAIConnectionDialog } from './ai-connection-dialog.js';
import { mountAIBleedWaiting, startAIBleedWaiting } from './ai-bleed-waiting.js';
import { closeAIFailureDialog, mountAIFailureDialog, showAIFailureDialog, wireAIFailureDialog } from './ai-failure-dialog.js';
import { redactAIDetails } from './ai-redact.js';
import { showAIUsageSummary } from './ai-usage.js';
import { $ } from '../lib/dom.js';

// The markup of the AI dialogs and of the waiting block (inside the progress overlay, which
// must be mounted first).
export function mountAIDialogs(doc = document) {
  mountAIBleedWaiting(doc);
  mountAIConnectionDialog(doc);
  mountAIFailureDialog(doc);
}

// The settings dialog's "AI API 설정… (OpenAI / Google)" closes that dialog, then opens the
// connection dialog.
export function wireOpenAISettingsButton(open = openAIConnectionDialog) {
  const button = $('btnOpenAISettings');
  button?.addEventListener('click', () => {
    const dialog = button.closest('.modal-overlay');
    if (dialog) dialog.hidden = true;
    open();
  });
}

export function installAI({ App, EventsOn, hooks, ui }) {
  configureAIConnectionDialog({ App, showToast: ui.showToast });
  hooks.provideAll({
    openAIConnectionSettings: () => openAIConnectionDialog(),
    closeAIFailure: () => closeAIFailureDialog(),
    startAIBleedWaiting: () => startAIBleedWaiting({ EventsOn }),
    showAIFailureDialog: (failure, options) => showAIFailureDialog(failure, options),
    showAIUsageSummary: (usages) => showAIUsageSummary(usages, { confirmCard: ui.confirmCard }),
    redactAIDetails,
  });
  hooks.provide('wireDialogControls', (registerEscapeCloser) => {
    wireAIConnectionDialog(registerEscapeCloser);
    wireAIFailureDialog();
    wireOpenAISettingsButton();
  });
}
