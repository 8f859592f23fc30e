// The mouse wheel over a focused number field steps its value, instead of scrolling the dialog
// under it or leaving the step to the web view. Bound once per container (the whole document at
// load, and the dialogs that want a callback after each step); Ctrl and Meta keep the wheel for
// zooming.

// The field's text after one wheel turn: up one step for a turn away from the user (negative
// vertical delta), down otherwise; steps below 1 (or none) count as 1; held within the field's
// minimum and maximum when they are set; with as many decimals as the text shows (at most 4),
// else a whole number. A text that is no number counts as 0.
export function wheelStepValue({ text, step, min, max, deltaY }) {
  const given = Number(step);
  const size = Number.isFinite(given) && given >= 1 ? given : 1;
  const value = String(text ?? '').trim();
  const current = value === '' || !Number.isFinite(Number(value)) ? 0 : Number(value);
  let next = current + (deltaY < 0 ? size : -size);
  const low = min === '' || min == null ? Number.NaN : Number(min);
  const high = max === '' || max == null ? Number.NaN : Number(max);
  if (Number.isFinite(low)) next = Math.max(low, next);
  if (Number.isFinite(high)) next = Math.min(high, next);
  const dot = value.indexOf('.');
  const decimals = dot >= 0 ? Math.min(4, value.length - dot - 1) : 0;
  return decimals > 0 ? next.toFixed(decimals) : String(Math.round(next));
}

// Answers false when `container` was bound already.
export function bindNumberWheel(container, afterChange = null) {
  const mark = container?.nodeType === 9 ? container.documentElement : container;
  if (!mark || mark.dataset.wheelBound === '1') return false;
  mark.dataset.wheelBound = '1';
  container.addEventListener(
    'wheel',
    (event) => {
      const input = event.target?.closest?.('input[type="number"]');
      if (!input || input.disabled || !container.contains(input)) return;
      if (input.ownerDocument.activeElement !== input || event.ctrlKey || event.metaKey) return;
      event.preventDefault();
      event.stopPropagation();
      input.value = wheelStepValue({ text: input.value, step: input.step, min: input.min, max: input.max, deltaY: event.deltaY });
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.dispatchEvent(new Event('change', { bubbles: true }));
      afterChange?.(input);
    },
    { capture: true, passive: false },
  );
  return true;
}
