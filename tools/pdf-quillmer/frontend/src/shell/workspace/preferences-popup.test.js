import { beforeEach, describe, expect, it } from 'vitest';

import { POPUP_SETTINGS_KEY, rememberFormValues, restoreFormValues, wirePopupSettings } from './preferences-popup.js';

function mountCropDialog() {
  document.body.innerHTML = `
    <div id="pageCropOverlay" class="modal-overlay" hidden>
      <select id="pluginSwitcher"><option value="a">a</option><option value="b">b</option></select>
      <input id="inpCropTop" type="number" value="0">
      <input type="radio" name="scope" value="selected" checked>
      <input type="radio" name="scope" value="all">
      <input type="text" value="first">
      <input type="text" value="second">
      <input type="file">
      <input type="password" value="secret">
      <input id="inpDisabled" value="x" disabled>
      <textarea id="txtNote">note</textarea>
      <select id="selUnit"><option value="mm">mm</option><option value="pt">pt</option></select>
    </div>`;
  return document.getElementById('pageCropOverlay');
}

const stored = () => JSON.parse(localStorage.getItem(POPUP_SETTINGS_KEY));
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => localStorage.clear());

describe('remembered dialog values', () => {
  it('stores the eligible controls by id or by tag, name or type and index', () => {
    const dialog = mountCropDialog();
    rememberFormValues(dialog);
    expect(stored()).toEqual({
      pageCropOverlay: {
        inpCropTop: { value: '0' },
        'input:scope:1': { checked: true },
        'input:scope:2': { checked: false },
        'input:text:3': { value: 'first' },
        'input:text:4': { value: 'second' },
        txtNote: { value: 'note' },
        selUnit: { value: 'mm' },
      },
    });
  });

  it('brings the values back when the dialog is shown again, then fires change on each control', async () => {
    const dialog = mountCropDialog();
    wirePopupSettings(['pageCropOverlay']);
    const all = dialog.querySelector('input[value="all"]');
    all.checked = true;
    all.dispatchEvent(new Event('change', { bubbles: true }));
    document.getElementById('inpCropTop').value = '12.5';
    document.getElementById('inpCropTop').dispatchEvent(new Event('input', { bubbles: true }));

    // A restart: fresh markup, the same storage.
    const fresh = mountCropDialog();
    wirePopupSettings(['pageCropOverlay']);
    const seen = [];
    fresh.addEventListener('change', (event) => seen.push(event.target.id || event.target.value));
    fresh.hidden = false;
    await flush();

    expect(document.getElementById('inpCropTop').value).toBe('12.5');
    expect(fresh.querySelector('input[value="all"]').checked).toBe(true);
    expect(fresh.querySelector('input[value="selected"]').checked).toBe(false);
    expect(seen).toEqual(['inpCropTop', 'selected', 'all', 'first', 'second', 'txtNote', 'selUnit']);
  });

  it('skips one restore when the opener asked to keep its own values', async () => {
    const dialog = mountCropDialog();
    rememberFormValues(dialog);
    wirePopupSettings(['pageCropOverlay']);
    document.getElementById('inpCropTop').value = '7';
    dialog._preservePopupInputsOnce = true;
    dialog.hidden = false;
    await flush();
    expect(document.getElementById('inpCropTop').value).toBe('7');
    expect(dialog._preservePopupInputsOnce).toBeUndefined();
  });

  it('ignores a corrupt store and foreign entries', () => {
    const dialog = mountCropDialog();
    localStorage.setItem(POPUP_SETTINGS_KEY, '{broken');
    expect(() => restoreFormValues(dialog)).not.toThrow();
    rememberFormValues(dialog);
    expect(Object.keys(stored())).toEqual(['pageCropOverlay']);

    localStorage.setItem(
      POPUP_SETTINGS_KEY,
      JSON.stringify({
        pageCropOverlay: { inpCropTop: { value: 5 }, txtNote: 'plain', selUnit: { value: 'inch' }, 'input:scope:2': { checked: 'yes' } },
      }),
    );
    restoreFormValues(dialog);
    expect(document.getElementById('inpCropTop').value).toBe('0');
    expect(document.getElementById('txtNote').value).toBe('note');
    expect(document.getElementById('selUnit').value).toBe('mm');
    expect(dialog.querySelector('input[value="all"]').checked).toBe(false);
  });

  it('keeps the custom and the standard n-up apart', () => {
    document.body.innerHTML = `<div id="nupOverlay" data-custom-nup-only="true"><input id="inpCols" value="3"></div>`;
    const dialog = document.getElementById('nupOverlay');
    rememberFormValues(dialog);
    dialog.setAttribute('data-custom-nup-only', 'false');
    document.getElementById('inpCols').value = '2';
    rememberFormValues(dialog);
    expect(stored()).toEqual({
      'nupOverlay:custom': { inpCols: { value: '3' } },
      'nupOverlay:standard': { inpCols: { value: '2' } },
    });
  });
});
