// Click replay: while an edit dialog or a plug-in panel is open beside the workspace, a click on
// a toolbar button or a menu item must not run on top of that dialog's work. It is held back,
// the dialog is saved and closed, and the click runs again once the document context lock has
// been released. A replayed click carries data-tarvex-replay="1" while it runs, so that it
// passes this listener.
//
// `env`: isBusy(), isContextLocked(), queueAfterUnlock({recordedClick}), runQueuedAfterUnlock(),
// isPluginViewModal() and beforeDialogOpen({leaveModal}) (page hooks, read when a click comes).

const SWITCHABLE_CLASS = 'inspector-action-switchable';
const REPLAY_ATTRIBUTE = 'tarvexReplay';

// The enabled toolbar button or menu item a click landed on, or null.
function commandControl(target) {
  const control = target?.closest?.('#mainToolbar button, .menu-item');
  if (!control) return null;
  if (control.disabled || control.classList.contains('disabled')) return null;
  return control;
}

export function createClickReplay(env, doc = globalThis.document) {
  let installed = false;

  function onClick(event) {
    const app = doc.getElementById('app');
    if (!app?.classList.contains(SWITCHABLE_CLASS)) return;
    const control = commandControl(event.target);
    if (!control || control.closest('#pluginSwitcherBar')) return;
    if (control.dataset[REPLAY_ATTRIBUTE] === '1') return;

    const swallow = () => {
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    if (env.isBusy()) {
      swallow();
      return;
    }
    if (!env.isContextLocked() && !env.isPluginViewModal?.()) return;
    swallow();
    env.queueAfterUnlock({ recordedClick: control });
    env.beforeDialogOpen?.({ leaveModal: true });
    env.runQueuedAfterUnlock();
  }

  function installClickReplay() {
    if (installed) return;
    installed = true;
    doc.addEventListener('click', onClick, true);
  }

  // The context lock's replay hook.
  function replayClick(control) {
    if (!control?.isConnected) return;
    control.dataset[REPLAY_ATTRIBUTE] = '1';
    try {
      control.click();
    } finally {
      delete control.dataset[REPLAY_ATTRIBUTE];
    }
  }

  return { installClickReplay, replayClick };
}
