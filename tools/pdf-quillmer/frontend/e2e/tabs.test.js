// Document tabs in the real page: tabs made through the page core's handle (opening real PDFs
// comes with the file-opening part), then switched, selected, locked and dragged between the
// split view's panes with real pointer input in Chromium.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { openEntriesTab, startWorkbench, stopWorkbench } from './workbench.js';

let program;
let browser;

before(async () => {
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser }));

// Opens a tab with `count` pages through the page core, as the file opening will.
const openTab = (title, count) =>
  openEntriesTab(
    browser.page,
    title,
    Array.from({ length: count }, (_, i) => ({
      filePath: `/docs/${title}.pdf`,
      pageNo: i + 1,
      widthMM: 210,
      heightMM: 297,
      sourceName: `${title}.pdf`,
    })),
  );

const activeTitle = () => browser.page.locator('#documentTabs .document-tab.active .document-tab-title').textContent();
const gridCards = () => browser.page.locator('#pageGrid .page-card');
const selectedCardIds = () => browser.page.$$eval('#pageGrid .page-card.selected', (cards) => cards.map((c) => c.dataset.id));

test('the first screen is the empty workspace', async () => {
  const { page } = browser;
  assert.equal(await page.locator('#documentTabs .document-tab').count(), 0);
  assert.equal(await page.evaluate(() => document.getElementById('app').classList.contains('no-document-open')), true);
  assert.equal(await page.locator('#pageGrid .page-grid-empty-title').textContent(), '열린 문서가 없습니다');
});

test('tabs open, switch by click and keep their own pages and selection', async () => {
  const { page } = browser;
  await openTab('가', 3);
  await openTab('나', 5);
  assert.equal(await page.locator('#documentTabs .document-tab').count(), 2);
  assert.equal(await activeTitle(), '나');
  assert.equal(await gridCards().count(), 5);

  // A Shift range on the real cards, then away and back: the selection stays with its tab.
  await gridCards()
    .nth(3)
    .click({ modifiers: ['Shift'] });
  assert.deepEqual(await selectedCardIds(), ['나-1', '나-2', '나-3', '나-4']);

  await page.locator('#documentTabs .document-tab', { hasText: '가' }).click();
  assert.equal(await activeTitle(), '가');
  assert.equal(await gridCards().count(), 3);
  assert.deepEqual(await selectedCardIds(), ['가-1']);
  assert.equal(await gridCards().first().locator('.page-size').textContent(), '210.0 × 297.0');

  await page.locator('#documentTabs .document-tab', { hasText: '나' }).click();
  assert.deepEqual(await selectedCardIds(), ['나-1', '나-2', '나-3', '나-4']);
  assert.deepEqual(browser.pageErrors, []);
});

test('a tab holding the context lock refuses a switch until the lock ends', async () => {
  const { page } = browser;
  await page.evaluate(() => {
    window.__e2eHolder = window.__tarvex.pageCore.acquireContextLock('긴 작업');
  });
  const other = page.locator('#documentTabs .document-tab', { hasText: '가' });
  assert.equal(await other.getAttribute('aria-disabled'), 'true');
  assert.equal(await page.locator('#btnNewDocumentTab').isDisabled(), true);
  // The tab only looks disabled; a click still reaches it and is refused by the page.
  await other.click({ force: true });
  assert.equal(await activeTitle(), '나');
  await page.locator('#toastContainer', { hasText: '현재 문서 작업이 끝난 뒤 탭을 전환할 수 있습니다.' }).waitFor();

  await page.evaluate(() => window.__tarvex.pageCore.releaseContextLock(window.__e2eHolder));
  assert.equal(await other.getAttribute('aria-disabled'), 'false');
  await other.click();
  assert.equal(await activeTitle(), '가');
});

test('pages dragged from the left pane to the right pane are copied into the other tab', async () => {
  const { page } = browser;
  await page.locator('#btnToggleDocumentSplit').click();
  await page.locator('#splitPeerPane').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#splitPeerSummary').textContent(), '썸네일 목록 · 5페이지');

  await gridCards().nth(1).click();
  await gridCards().nth(1).dragTo(page.locator('#splitPeerPageGrid .split-peer-page-card').first());
  await page.locator('#toastContainer', { hasText: '선택 페이지를 다른 탭에 복사했습니다.' }).waitFor();
  assert.equal(await page.locator('#splitPeerSummary').textContent(), '썸네일 목록 · 6페이지');
  assert.equal(await gridCards().count(), 3);
  const dirtyTabs = await page.$$eval('#documentTabs .document-tab', (tabs) =>
    tabs.filter((t) => t.querySelector('.document-tab-dirty')).map((t) => t.textContent.replace('×', '')),
  );
  assert.deepEqual(dirtyTabs, ['나']);
  assert.deepEqual(browser.pageErrors, []);
});
