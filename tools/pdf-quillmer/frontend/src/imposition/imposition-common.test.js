import { describe, expect, it } from 'vitest';
import { blankFillerEntry, gridForCount, groupedNumber, lastFailingMessage, openingScope, scopeEntries, showRefreshVerdict } from './imposition-common.js';

const entry = (id, extra = {}) => ({ id, filePath: `/d/${id}.pdf`, pageNo: 1, widthMM: 210, heightMM: 297, rotation: 0, ...extra });
const tab = (ids, selected = []) => ({ items: ids.map((id) => entry(id)), selectedIds: new Set(selected) });

describe('gridForCount', () => {
  it.each([
    [1, 1, 1],
    [2, 2, 1],
    [4, 2, 2],
    [6, 3, 2],
    [8, 4, 2],
    [9, 3, 3],
    [16, 4, 4],
    [3, 3, 1],
    [10, 4, 3],
    [12, 5, 3],
    [100000, 100, 1000],
  ])('%d pages → %d × %d', (count, cols, rows) => {
    expect(gridForCount(count)).toEqual({ cols, rows });
  });
});

describe('scope and parity', () => {
  it('counts parity over tab positions, not over the selected pages', () => {
    const session = tab(['a', 'b', 'c', 'd', 'e'], ['b', 'c', 'e']);
    const ids = (options) => scopeEntries(session, options).map((e) => e.id);
    expect(ids({ scope: 'selected', parity: 'odd' })).toEqual(['c', 'e']);
    expect(ids({ scope: 'selected', parity: 'even' })).toEqual(['b']);
    expect(ids({ scope: 'all', parity: 'even' })).toEqual(['b', 'd']);
    expect(ids({ scope: 'selected', parity: 'bogus' })).toEqual(['b', 'c', 'e']);
  });

  it('opens on all pages when nothing is selected', () => {
    expect(openingScope(tab(['a', 'b']), 'selected')).toBe('all');
    expect(openingScope(tab(['a', 'b'], ['a']), 'selected')).toBe('selected');
    expect(openingScope(tab(['a', 'b'], ['a']), 'all')).toBe('all');
  });
});

describe('blankFillerEntry', () => {
  it('takes the shown size of its model, upright and unscaled', () => {
    const like = entry('a', { rotation: 90, scaleX: 0.5, scaleY: 0.5, cropLeft: 0, cropBottom: 0, cropRight: 0.5, cropTop: 1 });
    const filler = blankFillerEntry(like);
    expect(filler).toMatchObject({ isBlank: true, rotation: 0, scaleX: 1, scaleY: 1, filePath: '' });
    expect(filler.widthMM).toBeCloseTo(297 * 0.5 * 0.5);
    expect(filler.heightMM).toBeCloseTo(210 * 0.5);
    expect(filler.id).not.toBe(like.id);
  });

  it('turns the model by an extra turn first', () => {
    expect(blankFillerEntry(entry('a'), 270)).toMatchObject({ widthMM: 297, heightMM: 210 });
    expect(blankFillerEntry(null)).toMatchObject({ widthMM: 210, heightMM: 297 });
  });
});

describe('the refresh rule', () => {
  it('shows the last failing check', () => {
    expect(lastFailingMessage(['first', '', () => 'third', () => ''])).toBe('third');
    expect(lastFailingMessage(['', null, () => ''])).toBe('');
  });

  it('disables apply on a message and shows the size either way', () => {
    const hint = document.createElement('p');
    const value = document.createElement('span');
    const buttons = [document.createElement('button'), document.createElement('button')];
    expect(showRefreshVerdict({ hint, valueElement: value, buttons, message: 'bad', value: '최소 1.0×2.0 mm' })).toBe(false);
    expect(buttons.every((b) => b.disabled)).toBe(true);
    expect([hint.textContent, hint.classList.contains('is-error'), value.textContent]).toEqual(['bad', true, '최소 1.0×2.0 mm']);
    expect(showRefreshVerdict({ hint, valueElement: value, buttons, text: 'fine' })).toBe(true);
    expect(buttons.some((b) => b.disabled)).toBe(false);
    expect([hint.textContent, hint.classList.contains('is-error'), value.hidden]).toEqual(['fine', false, true]);
  });
});

it('groups 10000 for Korean texts', () => {
  expect(groupedNumber(10000)).toBe('10,000');
});
