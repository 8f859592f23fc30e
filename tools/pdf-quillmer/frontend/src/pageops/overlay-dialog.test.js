import { describe, expect, it, vi } from 'vitest';

import { createOverlayDialog } from './overlay-dialog.js';
import { fakeApp, makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';

const file = (name, pageCount, startPage) => ({ path: `/o/${name}.pdf`, name: `${name}.pdf`, pageCount, startPage });

function setup(files) {
  const env = makePageCore({ App: fakeApp() });
  openTabWith(
    env.api,
    Array.from({ length: 12 }, (_, i) => pageEntry(`p${i + 1}`)),
  );
  const dialog = createOverlayDialog({ App: env.App, pageCore: env.api, ui: env.ui, hooks: env.hooks, previews: { showPagePreview: vi.fn() } });
  dialog.openOverlayDialog({ files });
  return dialog;
}

const el = (id) => document.getElementById(id);
const rowsShown = () =>
  [...el('pageOverlayFileRows').querySelectorAll('tr')].map((tr) => `${tr.children[1].textContent}@${tr.querySelector('[data-role="start"]').value}`);
const startInput = (i) => el('pageOverlayFileRows').querySelector(`tr[data-index="${i}"] input[data-role="start"]`);
const key = (target, init) => target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

describe('the overlay file list', () => {
  it('sorts by name, then reverses, keeping the first start page', () => {
    setup([file('b10', 3, 1), file('a', 2, 4), file('b9', 2, 6)]);
    expect(rowsShown()).toEqual(['b10.pdf@1', 'a.pdf@4', 'b9.pdf@6']);
    el('btnOverlaySort').click();
    expect(rowsShown()).toEqual(['a.pdf@1', 'b9.pdf@3', 'b10.pdf@5']);
    expect(el('btnOverlaySort').textContent).toBe('정렬 ↑');
    el('btnOverlaySort').click();
    expect(rowsShown()).toEqual(['b10.pdf@1', 'b9.pdf@4', 'a.pdf@6']);
    expect(el('btnOverlaySort').textContent).toBe('정렬 ↓');
  });

  it('Tab in a start page commits it and moves to the next start page, past the last to the gap', () => {
    setup([file('a', 3, 1), file('b', 2, 4)]);
    startInput(0).value = '3';
    key(startInput(0), { key: 'Tab' });
    expect(rowsShown()).toEqual(['a.pdf@3', 'b.pdf@6']);
    expect(document.activeElement).toBe(startInput(1));
    key(startInput(1), { key: 'Tab' });
    expect(document.activeElement).toBe(el('inpOverlayInterFileGap'));
  });

  it('Delete outside a field removes the selected row, which hands its start page on; inside a field it does not', () => {
    setup([file('a', 3, 1), file('b', 2, 4), file('c', 2, 6)]);
    key(startInput(0), { key: 'Delete' });
    expect(rowsShown()).toHaveLength(3);
    el('pageOverlayFileRows').querySelector('tr[data-index="0"] td:nth-child(2)').click();
    key(el('pageOverlayFileRows').closest('table'), { key: 'Delete' });
    expect(rowsShown()).toEqual(['b.pdf@1', 'c.pdf@3']);
  });
});
