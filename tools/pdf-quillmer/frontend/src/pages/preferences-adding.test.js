import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { configureAddingPreferences, isDuplexAlign, rotateOnAdd, rotateOnAddDirection, wireAddingPreferences } from './preferences-adding.js';

// The toolbar box and the file-order dialog's controls, as the two parts of the page have them.
function mountControls({ fileOrderOpen = false } = {}) {
  document.body.innerHTML = `
    <input type="checkbox" id="chkDuplexAlign">
    <div id="fileOrderOverlay" ${fileOrderOpen ? '' : 'hidden'}>
      <input type="checkbox" id="chkDuplexAlignOrder">
      <input type="checkbox" id="chkOrientRotateOrder">
      <select id="selOrientRotateModeOrder">
        <option value="landscape-to-portrait">가로→세로</option>
        <option value="portrait-to-landscape">세로→가로</option>
      </select>
      <select id="selOrientRotateDirOrder"><option value="90">시계 90°</option><option value="270">반시계 90°</option></select>
    </div>`;
}

function change(id, apply) {
  const control = document.getElementById(id);
  apply(control);
  control.dispatchEvent(new Event('change', { bubbles: true }));
}

beforeEach(() => localStorage.clear());
afterEach(() => configureAddingPreferences());

describe('duplex align', () => {
  it('keeps both boxes in line, stores the choice and recounts an open file-order dialog', () => {
    mountControls({ fileOrderOpen: true });
    const recount = vi.fn();
    configureAddingPreferences({ refreshFileOrderCounts: recount });
    wireAddingPreferences();

    change('chkDuplexAlign', (box) => (box.checked = true));
    expect(document.getElementById('chkDuplexAlignOrder').checked).toBe(true);
    expect(localStorage.getItem('pdf-merge-duplex-align')).toBe('true');
    expect(recount).toHaveBeenCalledTimes(1);

    change('chkDuplexAlignOrder', (box) => (box.checked = false));
    expect(document.getElementById('chkDuplexAlign').checked).toBe(false);
    expect(isDuplexAlign()).toBe(false);
    expect(localStorage.getItem('pdf-merge-duplex-align')).toBe('false');
  });

  it('comes back checked after a restart', () => {
    localStorage.setItem('pdf-merge-duplex-align', 'true');
    mountControls();
    wireAddingPreferences();
    expect(document.getElementById('chkDuplexAlign').checked).toBe(true);
    expect(document.getElementById('chkDuplexAlignOrder').checked).toBe(true);
  });

  it('reads the stored value when no box exists', () => {
    document.body.innerHTML = '';
    localStorage.setItem('pdf-merge-duplex-align', 'true');
    expect(isDuplexAlign()).toBe(true);
  });
});

describe('add-time rotation', () => {
  // [stored keys, expected effective mode]
  const migrations = [
    [{ 'pdf-merge-portrait-rotate': 'true' }, 'portrait-to-landscape'],
    [{ 'pdf-merge-landscape-rotate': 'true', 'pdf-merge-portrait-rotate': 'true' }, 'landscape-to-portrait'],
    [{ 'pdf-merge-portrait-rotate': 'true', 'pdf-merge-orient-add-mode': 'off' }, 'portrait-to-landscape'],
    [{ 'pdf-merge-portrait-rotate': 'true', 'pdf-merge-orient-add-mode': '{"m":1}' }, 'portrait-to-landscape'],
    [{ 'pdf-merge-landscape-rotate': 'true', 'pdf-merge-orient-add-mode': 'portrait-to-landscape' }, 'portrait-to-landscape'],
    [{ 'pdf-merge-portrait-rotate': 'true', 'pdf-merge-page-rotate-enabled': 'false' }, 'off'],
    [{ 'pdf-merge-page-rotate-enabled': 'true', 'pdf-merge-orient-add-mode': 'bogus' }, 'landscape-to-portrait'],
    [{}, 'off'],
  ];

  it.each(migrations)('stored %j gives %s and is kept under the current keys', (stored, expected) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    mountControls();
    wireAddingPreferences();
    expect(rotateOnAdd()).toBe(expected);
    expect(localStorage.getItem('pdf-merge-page-rotate-enabled')).toBe(expected === 'off' ? 'false' : 'true');
    if (expected !== 'off') expect(localStorage.getItem('pdf-merge-orient-add-mode')).toBe(expected);
  });

  it('disables mode and direction while off and stores every change', () => {
    mountControls();
    wireAddingPreferences();
    const mode = document.getElementById('selOrientRotateModeOrder');
    const dir = document.getElementById('selOrientRotateDirOrder');
    expect(mode.disabled).toBe(true);
    expect(dir.disabled).toBe(true);

    change('chkOrientRotateOrder', (box) => (box.checked = true));
    expect(mode.disabled).toBe(false);
    change('selOrientRotateDirOrder', (select) => (select.value = '270'));
    change('selOrientRotateModeOrder', (select) => (select.value = 'portrait-to-landscape'));
    expect(rotateOnAdd()).toBe('portrait-to-landscape');
    expect(rotateOnAddDirection()).toBe(270);
    expect(localStorage.getItem('pdf-merge-orient-add-dir')).toBe('270');
    expect(localStorage.getItem('pdf-merge-orient-add-mode')).toBe('portrait-to-landscape');
    expect(localStorage.getItem('pdf-merge-page-rotate-enabled')).toBe('true');
  });
});
