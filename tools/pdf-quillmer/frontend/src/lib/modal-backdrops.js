// Modal backdrops swallow the clicks that land on them: a click beside a dialog neither closes
// it nor reaches the workspace underneath. Dialogs close by Escape, their buttons or applying.

const PROTECTED_EVENTS = ['pointerdown', 'click', 'dblclick'];

export function protectModalBackdrops(root = document) {
  for (const overlay of root.querySelectorAll('.modal-overlay')) {
    if (overlay.dataset.backdropProtected === 'true') continue;
    overlay.dataset.backdropProtected = 'true';
    for (const type of PROTECTED_EVENTS) {
      overlay.addEventListener(
        type,
        (event) => {
          if (event.target !== overlay) return;
          event.preventDefault();
          event.stopPropagation();
        },
        true,
      );
    }
  }
}
