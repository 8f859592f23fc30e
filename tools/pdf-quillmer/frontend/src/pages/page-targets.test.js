import { describe, expect, it } from 'vitest';
import { pageTargetNumbers, pageTargets } from './page-targets.js';

const session = {
  items: Array.from({ length: 6 }, (_, i) => ({ id: `e${i + 1}` })),
  selectedIds: new Set(['e2', 'e3', 'e6']),
};

describe('pageTargets', () => {
  it.each([
    ['selected by default', {}, [2, 3, 6]],
    ['all even', { scope: 'all', parity: 'even' }, [2, 4, 6]],
    ['selected odd', { scope: 'selected', parity: 'odd' }, [3]],
    ['page numbers win over scope, in list order', { scope: 'all', pageNumbers: [5, '1', 5] }, [1, 5]],
    ['page numbers then parity', { pageNumbers: [1, 2, 3], parity: 'even' }, [2]],
    ['a typed range', { scope: 'range', range: '4-6, 1' }, [1, 4, 5, 6]],
    ['an empty page-number list names none', { scope: 'all', pageNumbers: [] }, []],
  ])('%s', (_name, options, want) => {
    expect(pageTargetNumbers(session, options)).toEqual(want);
  });

  it.each([
    [{ pageNumbers: [7] }, '페이지 번호는 1~6 범위여야 합니다.'],
    [{ pageNumbers: [1.5] }, '페이지 번호는 1~6 범위여야 합니다.'],
    [{ pageNumbers: ['x'] }, '페이지 번호는 1~6 범위여야 합니다.'],
  ])('refuses %o', (options, message) => {
    expect(() => pageTargets(session, options)).toThrow(message);
  });

  it("passes the range parser's refusal on", () => {
    expect(() => pageTargets(session, { scope: 'range', range: '2,x' })).toThrow();
  });

  it('hands back the entries with their places', () => {
    expect(pageTargets(session, { pageNumbers: [3] })).toEqual([{ item: session.items[2], index: 2, pageNumber: 3 }]);
  });
});
