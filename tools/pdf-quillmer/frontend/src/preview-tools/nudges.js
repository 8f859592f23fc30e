// Arrow keys that move a selection on the preview by a step in millimetres, the step chosen by
// the modifier held (Ctrl before Alt before Shift).

export const NUDGE_MM = Object.freeze({ plain: 1, shift: 1, alt: 0.1, ctrl: 5 });

// The arrow key's step in mm (x to the right, y upwards), or null for another key.
export function nudgeStep(event, steps = NUDGE_MM) {
  const d = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, 1], ArrowDown: [0, -1] }[event.key];
  if (!d) return null;
  let step = steps.plain;
  if (event.ctrlKey) step = steps.ctrl;
  else if (event.altKey) step = steps.alt;
  else if (event.shiftKey) step = steps.shift;
  return { x: d[0] * step, y: d[1] * step };
}
