import { describe, expect, it, vi } from 'vitest';

import { bindNumberWheel, wheelStepValue } from './number-wheel.js';

const UP = -100;
const DOWN = 100;

describe('one wheel turn over a number field', () => {
  const CASES = [
    // [text, step, min, max, deltaY, expected]
    ['2.5', '0.5', '', '', UP, '3.5'],
    ['7', '1', '', '7', UP, '7'],
    ['7', '1', '', '7', DOWN, '6'],
    ['0', '1', '0', '', DOWN, '0'],
    ['10', '5', '', '', UP, '15'],
    ['10', 'any', '', '', UP, '11'],
    ['', '1', '', '', UP, '1'],
    ['abc', '1', '', '', DOWN, '-1'],
    ['1.23456', '1', '', '', UP, '2.2346'],
    ['3.10', '', '', '', DOWN, '2.10'],
    ['-0.5', '1', '-1', '', DOWN, '-1.0'],
    ['4', '1', '', '', 0, '3'],
  ];
  for (const [text, step, min, max, deltaY, expected] of CASES) {
    it(`${JSON.stringify(text)} step ${step || 'none'} min ${min || '-'} max ${max || '-'} ${deltaY < 0 ? 'up' : 'down'} → ${expected}`, () => {
      expect(wheelStepValue({ text, step, min, max, deltaY })).toBe(expected);
    });
  }
});

describe('the bound wheel', () => {
  function setup() {
    document.body.innerHTML = '<div id="box"><input type="number" id="n" step="0.5" max="7" value="2.5" /><input type="text" id="t" /></div>';
    const box = document.getElementById('box');
    const after = vi.fn();
    return { box, after, input: document.getElementById('n') };
  }
  const wheel = (target, { ctrlKey = false } = {}) => {
    const event = new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY: UP, ctrlKey });
    // Not every DOM of the tests carries the modifier keys of the event's init over.
    if (event.ctrlKey !== ctrlKey) Object.defineProperty(event, 'ctrlKey', { value: ctrlKey });
    target.dispatchEvent(event);
    return event;
  };

  it('steps only the focused enabled field, without Ctrl or Meta, and says so once per turn', () => {
    const { box, after, input } = setup();
    expect(bindNumberWheel(box, after)).toBe(true);
    expect(bindNumberWheel(box, after)).toBe(false);
    const changes = vi.fn();
    input.addEventListener('input', changes);
    input.addEventListener('change', changes);

    expect(wheel(input).defaultPrevented).toBe(false);
    expect(input.value).toBe('2.5');
    input.focus();
    expect(wheel(input, { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(wheel(input).defaultPrevented).toBe(true);
    expect(input.value).toBe('3.5');
    expect(changes).toHaveBeenCalledTimes(2);
    expect(after).toHaveBeenCalledWith(input);
    input.disabled = true;
    wheel(input);
    expect(input.value).toBe('3.5');
  });
});
