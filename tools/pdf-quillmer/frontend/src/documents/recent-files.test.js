import { beforeEach, describe, expect, it, vi } from 'vitest';

import { loadWorkspaceMarkup } from '../shell/boot-page-fixture.js';
import { RECENT_FILES_KEY, createRecentFiles, mergedRecentFiles, readRecentFiles } from './recent-files.js';

beforeEach(() => {
  localStorage.clear();
  loadWorkspaceMarkup();
});

describe('the recent list', () => {
  it.each([
    ['newest first, at most five', ['/n.pdf'], ['/1.pdf', '/2.pdf', '/3.pdf', '/4.pdf', '/5.pdf'], ['/n.pdf', '/1.pdf', '/2.pdf', '/3.pdf', '/4.pdf']],
    ['a re-opened path moves to the front in its new spelling', ['/Docs/A.PDF'], ['/x.pdf', '/docs/a.pdf'], ['/Docs/A.PDF', '/x.pdf']],
    ['repeats among the given: first position, last spelling', ['/a.pdf', '/b.pdf', '/A.pdf'], [], ['/A.pdf', '/b.pdf']],
    ['only PDF paths, trimmed', [' /c.pdf ', '/pic.png', ''], ['/d.pdf'], ['/c.pdf', '/d.pdf']],
  ])('%s', (_, given, stored, out) => {
    expect(mergedRecentFiles(given, stored)).toEqual(out);
  });

  it('reads a damaged store as empty and tidies a readable one', () => {
    localStorage.setItem(RECENT_FILES_KEY, '{not json');
    expect(readRecentFiles()).toEqual([]);
    localStorage.setItem(RECENT_FILES_KEY, JSON.stringify([' /a.pdf ', '', 7, '/b.pdf', '/c.pdf', '/d.pdf', '/e.pdf', '/f.pdf']));
    expect(readRecentFiles()).toEqual(['/a.pdf', '/b.pdf', '/c.pdf', '/d.pdf', '/e.pdf']);
  });
});

describe('the submenu', () => {
  const ui = { showToast: vi.fn(), errorText: (e) => e.message };

  it('shows the empty item, then one item per file that opens it', async () => {
    const open = vi.fn(async () => {});
    const recent = createRecentFiles({ open, displayPathOf: (p) => p.replace('/tmp/w.pdf', '/img/scan.png'), ui });
    recent.renderRecentFilesMenu();
    const list = document.getElementById('menuRecentFilesList');
    expect(list.children).toHaveLength(1);
    expect(list.children[0]).toMatchObject({ className: 'dropdown-item is-empty', textContent: '최근 파일 없음' });
    expect(list.children[0].getAttribute('aria-disabled')).toBe('true');
    expect(document.getElementById('menuRecentFiles').classList.contains('is-empty')).toBe(true);

    recent.rememberRecentFiles(['/docs/b.pdf', '/tmp/w.pdf']);
    const items = [...list.children];
    expect(items.map((i) => [i.dataset.recentPath, i.textContent, i.title])).toEqual([
      ['/docs/b.pdf', 'b.pdf', '/docs/b.pdf'],
      ['/tmp/w.pdf', 'scan.png', '/img/scan.png'],
    ]);
    expect(document.getElementById('menuRecentFiles').classList.contains('is-empty')).toBe(false);

    items[1].click();
    await vi.waitFor(() => expect(open).toHaveBeenCalledWith('/tmp/w.pdf'));
    expect(readRecentFiles()).toEqual(['/tmp/w.pdf', '/docs/b.pdf']);
  });

  it('reports a file that fails to open', async () => {
    const recent = createRecentFiles({ open: async () => Promise.reject(new Error('없음')), ui });
    await recent.openRecentFile('/gone.pdf');
    expect(ui.showToast).toHaveBeenCalledWith('최근 파일 불러오기 실패: 없음', 'error');
  });
});
