import { describe, expect, it } from 'vitest';

import { createColorModes, fixedColorMode, showColorModeBadge } from './color-mode.js';

describe('colour modes', () => {
  it('asks once per file page, normalises the answer and forgets a failure', async () => {
    const calls = [];
    let fail = true;
    const App = {
      GetPDFColorMode: async (path, page) => {
        calls.push(`${path}#${page}`);
        if (fail) throw new Error('색상모드 확인 실패: 손상');
        return { mode: 'RGB', label: '', detail: 'RGB 색공간' };
      },
    };
    const modes = createColorModes({ App });
    const entry = { filePath: '/a.pdf', pageNo: 2 };
    await expect(modes.fetchColorMode(entry)).rejects.toThrow('손상');
    fail = false;
    const [first, second] = await Promise.all([modes.fetchColorMode(entry), modes.fetchColorMode({ ...entry })]);
    expect(first).toEqual({ mode: 'RGB', label: '색상 ?', detail: 'RGB 색공간' });
    expect(second).toBe(first);
    await modes.fetchColorMode({ filePath: '/a.pdf' });
    expect(calls).toEqual(['/a.pdf#2', '/a.pdf#2', '/a.pdf#0']);
    modes.forgetColorMode('/a.pdf#2');
    await modes.fetchColorMode(entry);
    expect(calls).toHaveLength(4);
  });

  it('needs no question for blank and gray-marked entries', () => {
    expect(fixedColorMode({ isBlank: true, grayscale: true }).mode).toBe('Blank');
    expect(fixedColorMode({ grayscale: true }).detail).toBe('회색 변환 적용');
    expect(fixedColorMode({ filePath: '/a.pdf' })).toBeNull();
  });

  it('fills and clears the badge', () => {
    const badge = document.createElement('span');
    showColorModeBadge({ mode: 'Mixed', label: 'RGB+CMYK', detail: '' }, badge);
    expect([badge.hidden, badge.dataset.mode, badge.textContent, badge.title]).toEqual([false, 'Mixed', 'RGB+CMYK', 'RGB+CMYK']);
    showColorModeBadge(null, badge);
    expect([badge.hidden, badge.dataset.mode, badge.textContent, badge.hasAttribute('title')]).toEqual([true, undefined, '', false]);
  });
});
