import { describe, expect, it, vi } from 'vitest';

import { fakeApp, makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { testHooks } from '../shell/page-hooks-fixture.js';
import { createFileDrop, insertionIndexAt, pathsFromUriList } from './file-drop.js';

// Two rows of three 100 × 140 cards with 20 px gaps: row tops 0 and 160, lefts 0, 120, 240.
const card = (left, top) => ({ left, top, right: left + 100, bottom: top + 140 });
const grid = [card(0, 0), card(120, 0), card(240, 0), card(0, 160), card(120, 160), card(240, 160)];
const mixed = [
  { left: 0, top: 0, right: 100, bottom: 40 },
  { left: 120, top: 0, right: 220, bottom: 40 },
  { left: 0, top: 100, right: 100, bottom: 300 },
  { left: 120, top: 100, right: 220, bottom: 300 },
];

describe('insertionIndexAt', () => {
  it.each([
    ['no cards', [], 10, 10, 0],
    ['a point that is no number appends', grid, Number.NaN, 10, 6],
    ['above every card', grid, 130, -20, 0],
    ['below every card', grid, 130, 400, 6],
    ['left of the first card of the second row', grid, -5, 200, 3],
    ['right half of the first card', grid, 60, 70, 1],
    ['right of the last card of the first row', grid, 400, 70, 3],
    ['within 8 px above the second row', grid, 125, 154, 4],
    ['in the gap, nearer the first row by centre', grid, 250, 149, 2],
    // A short row above a tall one: nearer the tall row's edge, but nearer the short row's centre.
    ['the row of the nearest centre, not the nearest edge', mixed, 130, 90, 1],
  ])('%s', (_, cards, x, y, index) => {
    expect(insertionIndexAt(cards, x, y)).toBe(index);
  });

  it('reads the boxes of card elements', () => {
    const el = (r) => ({ getBoundingClientRect: () => r });
    expect(insertionIndexAt(grid.map(el), 130, 400)).toBe(6);
  });
});

describe('dropped files', () => {
  it('takes full paths from file URIs only', () => {
    const list = '# dragged\r\nfile:///home/u/%ED%8C%8C%EC%9D%BC%201.pdf\r\nhttps://example.org/a.pdf\nfile://localhost/tmp/b.png\n';
    expect(pathsFromUriList(list)).toEqual(['/home/u/파일 1.pdf', '/tmp/b.png']);
  });

  function setup() {
    const env = makePageCore({ App: fakeApp() });
    const addFilesToTab = vi.fn(async () => ({ ok: true }));
    const unsupportedToast = vi.fn();
    const hooks = testHooks({ addOverlayPdfFiles: vi.fn() });
    const drop = createFileDrop({ pageCore: env.api, ui: env.ui, addFilesToTab, unsupportedToast, addInterleaveDropFiles: vi.fn(), hooks });
    return { ...env, drop, addFilesToTab, unsupportedToast, hooks };
  }

  it('adds supported files to the tab at the position under the pointer', async () => {
    const env = setup();
    const tab = openTabWith(env.api, [pageEntry('p1'), pageEntry('p2')]);
    const cards = [...document.querySelectorAll('#pageGrid .page-card')];
    cards.forEach((c, i) => (c.getBoundingClientRect = () => card(i * 120, 0)));
    await env.drop.handleFileDrop(10, 70, ['/x/letter.docx', '/x/pic.png']);
    expect(env.addFilesToTab).toHaveBeenCalledWith(['/x/letter.docx', '/x/pic.png'], 0, tab.id);
    await env.drop.handleFileDrop(500, 70, ['/x/a.pdf']);
    expect(env.addFilesToTab).toHaveBeenLastCalledWith(['/x/a.pdf'], 2, tab.id);
  });

  it('names unsupported files and adds nothing; PDFs go to an open overlay dialog instead', async () => {
    const env = setup();
    openTabWith(env.api, [pageEntry('p1')]);
    await env.drop.handleFileDrop(0, 0, ['/x/a.docx']);
    expect(env.unsupportedToast).toHaveBeenCalledWith(['/x/a.docx']);

    // The page's own dialog when its markup is mounted, else a stand-in of that id.
    const overlay = document.getElementById('pageOverlayDialog') ?? document.body.appendChild(document.createElement('div'));
    overlay.id = 'pageOverlayDialog';
    overlay.hidden = false;
    await env.drop.handleFileDrop(0, 0, ['/x/o.pdf', '/x/p.png']);
    expect(env.hooks.get('addOverlayPdfFiles')).toHaveBeenCalledWith(['/x/o.pdf']);
    expect(env.addFilesToTab).not.toHaveBeenCalled();
  });
});
