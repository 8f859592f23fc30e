// The thumbnail grid's context menu in the real page: a right-click on a card selects it and
// opens the menu inside the window, an item runs its guarded command on that page, Escape
// closes the menu, and items whose command is not there yet are disabled.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { makeFolder, openEntriesTab, startWorkbench, stopWorkbench } from './workbench.js';

const A4 = { width: 595, height: 842 };
const MM_PER_POINT = 25.4 / 72;

let program;
let browser;
let folder;
let pdf;

before(async () => {
  folder = await makeFolder('context-menu');
  pdf = path.join(folder, 'three.pdf');
  await writeMarkedPdf(pdf, [A4, A4, A4]);
  ({ program, browser } = await startWorkbench());
  await openEntriesTab(
    browser.page,
    'three',
    [1, 2, 3].map((n) => ({
      filePath: pdf,
      pageNo: n,
      widthMM: A4.width * MM_PER_POINT,
      heightMM: A4.height * MM_PER_POINT,
      sourceName: 'three.pdf',
    })),
  );
});

after(() => stopWorkbench({ program, browser, folder }));

const menu = () => browser.page.locator('#pageContextMenu');
const card = (n) => browser.page.locator('#pageGrid .page-card').nth(n);
const state = () =>
  browser.page.evaluate(() => {
    const session = window.__tarvex.pageCore.activeSession();
    return { rotations: session.items.map((e) => e.rotation), selected: [...session.selectedIds] };
  });

test('a right-click and "시계 방향 90°" turn the clicked page; Escape closes the menu', async () => {
  const { page } = browser;
  await card(1).click({ button: 'right' });
  await menu().waitFor({ state: 'visible' });
  assert.deepEqual((await state()).selected, ['three-2']);
  assert.equal(await menu().locator('[data-group="blank"]').isVisible(), true);
  // An item is enabled exactly when its command is in the registry.
  assert.equal(await menu().locator('[data-action="split-vertical"]').isDisabled(), false);
  assert.equal(await menu().locator('[data-action="join-horizontal"]').isDisabled(), false);

  const box = await menu().boundingBox();
  const view = page.viewportSize();
  assert.ok(box.x >= 8 && box.y >= 8, 'the menu keeps its margin');
  assert.ok(box.x + box.width <= view.width - 8 + 0.5 && box.y + box.height <= view.height - 8 + 0.5);

  await menu().getByText('시계 방향 90°', { exact: true }).click();
  await menu().waitFor({ state: 'hidden' });
  const turned = '선택한 1페이지를 오른쪽으로 90° 회전했습니다.';
  await page.locator('#toastContainer', { hasText: turned }).waitFor();
  assert.deepEqual((await state()).rotations, [0, 90, 0]);

  await card(2).click({ button: 'right' });
  await menu().waitFor({ state: 'visible' });
  await page.keyboard.press('Escape');
  await menu().waitFor({ state: 'hidden' });
  assert.deepEqual((await state()).rotations, [0, 90, 0]);
  assert.deepEqual(browser.pageErrors, []);
});
