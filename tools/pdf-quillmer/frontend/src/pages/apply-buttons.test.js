import { beforeEach, describe, expect, it, vi } from 'vitest';

import { bindApplyButtons, readResultDestination, setApplyButtonsDisabled, setResultDestination } from './apply-buttons.js';

const $ = (id) => document.getElementById(id);

beforeEach(() => {
  document.body.innerHTML = `
    <input type="radio" name="d" id="fooResultDestCurrent" />
    <input type="radio" name="d" id="fooResultDestNewTab" />
    <button id="btnFooApply"></button>
    <button id="btnFooApplyCurrent"></button>
    <button id="btnFooApplyNewTab"></button>`;
});

describe('apply buttons and result destination', () => {
  it('the variants set the destination before the handler runs; the plain button keeps the choice', () => {
    const handler = vi.fn();
    bindApplyButtons('foo', 'btnFooApply', handler);
    $('btnFooApplyNewTab').click();
    expect(handler).toHaveBeenLastCalledWith('newTab', expect.anything());
    expect($('fooResultDestNewTab').checked).toBe(true);
    $('btnFooApply').click();
    expect(handler).toHaveBeenLastCalledWith('newTab', expect.anything());
    $('btnFooApplyCurrent').click();
    expect(handler).toHaveBeenLastCalledWith('current', expect.anything());
    expect(readResultDestination('foo')).toBe('current');
  });

  it('binding again replaces the handler instead of adding one', () => {
    const first = vi.fn();
    const second = vi.fn();
    bindApplyButtons('foo', 'btnFooApply', first);
    bindApplyButtons('foo', 'btnFooApply', second);
    $('btnFooApplyCurrent').click();
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledOnce();
  });

  it('without radios the fallback decides; missing buttons are skipped', () => {
    document.body.innerHTML = '<button id="btnBarApplyNewTab"></button>';
    expect(readResultDestination('bar', 'newTab')).toBe('newTab');
    expect(readResultDestination('bar')).toBe('current');
    setResultDestination('bar', 'newTab');
    const handler = vi.fn();
    bindApplyButtons('bar', 'btnBarApply', handler);
    $('btnBarApplyNewTab').click();
    expect(handler).toHaveBeenCalledWith('newTab', expect.anything());
  });

  it('disables all three buttons', () => {
    setApplyButtonsDisabled('btnFooApply', true);
    expect(['btnFooApply', 'btnFooApplyCurrent', 'btnFooApplyNewTab'].map((id) => $(id).disabled)).toEqual([true, true, true]);
    setApplyButtonsDisabled('btnFooApply', false);
    expect($('btnFooApplyNewTab').disabled).toBe(false);
  });
});
