import { beforeEach, expect, test } from 'vitest';

import { createDocumentLoadNote } from './document-load-note.js';

// The loader's progress as the note hears it, a clock and timers the test moves by hand.
function setup(activeFiles) {
  document.body.innerHTML = '<div id="pageThumbZoomBar"><button id="btnPageThumbZoomOut"></button></div>';
  let clock = 0;
  const timers = [];
  let listener = null;
  createDocumentLoadNote({
    documents: { onLoadProgress: (fn) => (listener = fn) },
    store: { activeSession: () => ({ items: activeFiles.map((filePath) => ({ filePath })) }) },
    now: () => clock,
    later: (fn, ms) => timers.push({ fn, at: clock + ms }),
    frame: (fn) => fn(),
  });
  const note = () => document.querySelector('#pageThumbZoomBar .page-load-note');
  return {
    note,
    hear: (record) => listener(record),
    advance: (ms) => {
      clock += ms;
      for (const t of timers.splice(0)) if (t.at <= clock) t.fn();
    },
  };
}

beforeEach(() => {
  document.body.innerHTML = '';
});

test('a long load of a file the tab shows tells how much is read, and goes when it ends', () => {
  const s = setup(['/docs/a.pdf']);
  s.hear({ path: '/docs/a.pdf', loaded: 0, total: 0, done: false });
  // A quick open shows nothing.
  expect(s.note().hidden).toBe(true);
  s.advance(400);
  expect(s.note().hidden).toBe(false);
  expect(s.note().textContent).toBe('썸네일용 PDF를 읽는 중… 0%');
  s.hear({ path: '/docs/a.pdf', loaded: 45, total: 100, done: false });
  expect(s.note().textContent).toBe('썸네일용 PDF를 읽는 중… 45%');
  s.hear({ path: '/docs/a.pdf', loaded: 0, total: 0, done: true });
  expect(s.note().hidden).toBe(true);
});

test('a file no entry of the active tab uses is not told of', () => {
  const s = setup(['/docs/a.pdf']);
  s.hear({ path: '/docs/other.pdf', loaded: 10, total: 100, done: false });
  s.advance(1000);
  s.hear({ path: '/docs/other.pdf', loaded: 50, total: 100, done: false });
  expect(s.note().hidden).toBe(true);
});
