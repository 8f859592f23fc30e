// The thumbnail grid of a very long tab in the real page: only the rows near the view have cards,
// yet the scroll range, the keys, the selection rules, the context menu, centring and page drags
// reach every entry, the ones without a card in the page included.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, beforeEach, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { makeFolder, openEntriesTab, startWorkbench, stopWorkbench } from './workbench.js';

const MM_PER_POINT = 25.4 / 72;
const A4 = { width: 595, height: 842 };
const COUNT = 20_000;
// The default thumbnail size: 120 × 142 px cards, 8 px apart, 10 px inside the grid.
const STRIDE = 150;

let program;
let browser;
let folder;
let pdf;

before(async () => {
  folder = await makeFolder('grid-window');
  pdf = path.join(folder, 'a4.pdf');
  await writeMarkedPdf(pdf, [A4]);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

// A fresh tab of COUNT entries of the one-page file, ids "긴-1" … "긴-20000", scrolled to the top.
beforeEach(async () => {
  await openEntriesTab(
    browser.page,
    '긴',
    Array.from({ length: COUNT }, () => ({
      filePath: pdf,
      pageNo: 1,
      widthMM: A4.width * MM_PER_POINT,
      heightMM: A4.height * MM_PER_POINT,
      sourceName: 'a4.pdf',
    })),
  );
});

// What the grid shows: its size and scroll range, the cards in the page (their numbers and
// whether each lies where its row and column put it), and the selection.
const gridState = () =>
  browser.page.evaluate(() => {
    const grid = document.getElementById('pageGrid');
    const box = grid.getBoundingClientRect();
    const cards = [...grid.querySelectorAll(':scope > .page-card')];
    const columns = cards.filter((c) => c.offsetTop === cards[0].offsetTop).length;
    const misplaced = cards.filter((c) => {
      const position = Number(c.querySelector('.page-number').textContent) - 1;
      const top = 10 + Math.floor(position / columns) * 150;
      const left = 10 + (position % columns) * 128;
      return Math.abs(c.offsetTop - top) > 0.5 || Math.abs(c.offsetLeft - left) > 0.5;
    });
    const visible = cards.filter((c) => {
      const r = c.getBoundingClientRect();
      return r.bottom > box.top && r.top < box.bottom;
    });
    return {
      height: grid.clientHeight,
      scrollTop: grid.scrollTop,
      scrollHeight: grid.scrollHeight,
      columns,
      numbers: cards.map((c) => Number(c.querySelector('.page-number').textContent)),
      visible: visible.map((c) => Number(c.querySelector('.page-number').textContent)),
      misplaced: misplaced.length,
      selected: [...window.__tarvex.pageCore.activeSession().selectedIds],
      selectedCards: [...grid.querySelectorAll('.page-card.selected')].map((c) => c.dataset.id),
    };
  });

const scrollGridTo = (top) =>
  browser.page.evaluate(async (t) => {
    const grid = document.getElementById('pageGrid');
    grid.scrollTop = t;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  }, top);

const cardOf = (id) => browser.page.locator(`#pageGrid > .page-card[data-id="${id}"]`);

test('20,000 entries have cards only near the view, each in its place, and the scroll range of them all', async () => {
  const start = await gridState();
  const rows = Math.ceil(COUNT / start.columns);
  assert.equal(start.scrollHeight, 10 + rows * STRIDE - 8 + 10);
  const nearRows = Math.ceil((start.height + 600) / STRIDE) + 1;
  assert.ok(start.numbers.length <= nearRows * start.columns, `${start.numbers.length} cards in the page`);
  assert.ok(start.visible.length >= Math.floor(start.height / STRIDE) * start.columns);
  assert.equal(start.misplaced, 0);

  for (const top of [Math.round(start.scrollHeight / 2) + 37, start.scrollHeight]) {
    await scrollGridTo(top);
    const shown = await gridState();
    assert.ok(shown.numbers.length <= nearRows * shown.columns, `${shown.numbers.length} cards in the page`);
    assert.equal(shown.misplaced, 0, `cards out of place at ${shown.scrollTop}`);
    assert.deepEqual(
      shown.numbers,
      shown.numbers.map((_, i) => shown.numbers[0] + i),
    );
  }
  assert.equal((await gridState()).numbers.at(-1), COUNT);
  assert.deepEqual(browser.pageErrors, []);
});

test('keys, centring and Shift+click reach entries without a card in the page', async () => {
  const { page } = browser;
  await cardOf('긴-3').click();
  const { columns } = await gridState();

  // Down arrows walk the column out of the window; the card they reach is shown.
  const steps = 12;
  for (let i = 0; i < steps; i += 1) await page.keyboard.press('ArrowDown');
  const down = await gridState();
  const reached = `긴-${3 + steps * columns}`;
  assert.deepEqual(down.selected, [reached]);
  assert.ok(down.visible.includes(3 + steps * columns), `card ${reached} in view`);

  // A page far down is centred: its card is made and lies in the middle of the view.
  await page.evaluate(() => window.__tarvex.pageCore.grid.centerCard('긴-15001'));
  const box = await page.locator('#pageGrid').boundingBox();
  const card = await cardOf('긴-15001').boundingBox();
  assert.ok(Math.abs(card.y + card.height / 2 - (box.y + box.height / 2)) <= STRIDE / 2 + 1, 'centred');

  // Shift+click there selects from the anchor near the top: a range through cards never made.
  await cardOf('긴-15001').click({ modifiers: ['Shift'] });
  const range = await gridState();
  assert.equal(range.selected.length, 15001 - (3 + steps * columns) + 1);
  assert.equal(range.selected[0], reached);
  assert.equal(range.selected.at(-1), '긴-15001');
  await scrollGridTo(0);
  const top = await gridState();
  const topSelected = top.numbers.filter((n) => n >= 3 + steps * columns).map((n) => `긴-${n}`);
  assert.deepEqual(top.selectedCards, topSelected);

  // A right-click on an unselected far card selects only it and opens the menu.
  await page.evaluate(() => window.__tarvex.pageCore.grid.centerCard('긴-19000'));
  await cardOf('긴-19000').click({ button: 'right' });
  await page.locator('#pageContextMenu').waitFor({ state: 'visible' });
  assert.deepEqual((await gridState()).selected, ['긴-19000']);
  await page.keyboard.press('Escape');
  assert.deepEqual(browser.pageErrors, []);
});

test('a page dragged past the rows without cards lands where it was dropped', async () => {
  const { page } = browser;
  const source = await cardOf('긴-2').boundingBox();
  await page.mouse.move(source.x + source.width / 2, source.y + source.height / 2);
  await page.mouse.down();
  await page.mouse.move(source.x + source.width / 2 + 20, source.y + source.height / 2 + 20, { steps: 4 });
  // While the drag lasts the grid scrolls far down; the dragged card leaves the window.
  await page.evaluate(() => window.__tarvex.pageCore.grid.centerCard('긴-12001'));
  await page.waitForFunction(() => document.querySelector('#pageGrid > .page-card[data-id="긴-2"]') === null);
  const target = await cardOf('긴-12001').boundingBox();
  // The left half of the card: the page goes before it.
  await page.mouse.move(target.x + target.width * 0.25, target.y + target.height / 2, { steps: 6 });
  assert.equal(await cardOf('긴-12001').evaluate((c) => c.classList.contains('drop-before')), true);
  await page.mouse.up();

  await page.waitForFunction(
    () => window.__tarvex.pageCore.activeSession().items[0].id === '긴-1' && window.__tarvex.pageCore.activeSession().items[1].id === '긴-3',
  );
  const order = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items.map((e) => e.id));
  assert.equal(order.length, COUNT);
  assert.equal(order.indexOf('긴-2'), 11_999);
  assert.equal(order[12_000], '긴-12001');
  // The drag is over: no card stays marked, none is held back out of the flow.
  await page.waitForFunction(() => window.__tarvex.pageCore.store.drag === null);
  assert.equal(await page.locator('#pageGrid .dragging, #pageGrid .drop-before, #pageGrid .drop-after').count(), 0);
  assert.equal(await page.locator('#pageGrid .page-grid-held').count(), 0);
  assert.deepEqual(browser.pageErrors, []);
});
