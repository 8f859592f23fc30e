// What lies wrong in the docked settings panel that is open, run in the page (both engines'
// tests hand it over as a function): the visible fields and buttons that reach past the panel's
// sides, the buttons whose label is cut, the parts of it that scroll sideways, and whether its
// footer (its row of closing buttons) lies outside the panel or the window. Answers
// {panel: null} when no docked panel is shown.
export function dockedPanelFaults() {
  const panel = [...document.querySelectorAll('.numbering-inspector')].find((el) => !el.hidden && el.getBoundingClientRect().width > 0);
  if (!panel) return { panel: null };
  const box = panel.getBoundingClientRect();
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
  };
  const outside = [...panel.querySelectorAll('input, select, button, textarea')]
    .filter((el) => {
      if (!shown(el)) return false;
      const r = el.getBoundingClientRect();
      return r.left < box.left - 0.5 || r.right > box.right + 0.5;
    })
    .map((el) => el.id || el.textContent.trim() || el.name);
  const cut = [...panel.querySelectorAll('button')]
    .filter((el) => shown(el) && (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1))
    .map((el) => el.id || el.textContent.trim());
  const sideways = [panel, ...panel.querySelectorAll('*')]
    .filter((el) => el.scrollWidth > el.clientWidth + 1 && ['auto', 'scroll'].includes(getComputedStyle(el).overflowX))
    .map((el) => el.id || el.className);
  const footer = [...panel.querySelectorAll('.modal-footer, .modal-card > .modal-actions')].find(shown);
  const f = footer?.getBoundingClientRect();
  const footerOut = f ? f.bottom > Math.min(window.innerHeight, box.bottom) + 0.5 || f.top < box.top - 0.5 : false;
  return { panel: panel.id, outside, cut, sideways, footerOut };
}

// In the page: the id of the docked panel shown, else null.
export function openDockedPanel() {
  return [...document.querySelectorAll('.numbering-inspector')].find((el) => !el.hidden && el.getBoundingClientRect().width > 0)?.id ?? null;
}
