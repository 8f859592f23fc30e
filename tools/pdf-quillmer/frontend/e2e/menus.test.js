// The menu bar in the real page at the default window size and at a small one: every menu and
// submenu fits the window, so that its last item can be reached and clicked; Escape closes a
// menu opened by a click; a click on a page card while a menu is open closes the menu and
// selects the card.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { makeFolder, openEntriesTab, startWorkbench, stopWorkbench } from './workbench.js';

const A4 = { width: 595, height: 842 };
const MM_PER_POINT = 25.4 / 72;
const VIEWPORTS = [
  { width: 1560, height: 920 },
  { width: 1280, height: 720 },
];

// [menu, the submenu host's label or null, the last item]
const LAST_ITEMS = [
  ['menuFile', null, 'menuExit'],
  ['menuEdit', null, 'menuGuideInset'],
  ['menuEdit', '회색 변환', 'menuGrayAll'],
  ['menuEdit', '페이지 나누기', 'menuSplitHorizontal'],
  ['menuView', null, 'menuDocumentFonts'],
  ['menuPluginGroup', null, 'menuUserPluginEmpty'],
  ['menuHelpGroup', null, 'menuAbout'],
];

let program;
let browser;
let folder;

before(async () => {
  folder = await makeFolder('menus');
  const pdf = path.join(folder, 'three.pdf');
  await writeMarkedPdf(pdf, [A4, A4, A4]);
  ({ program, browser } = await startWorkbench({ viewport: VIEWPORTS[0] }));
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

const isOpen = (menuId) => browser.page.evaluate((id) => getComputedStyle(document.querySelector(`#${id} > .menu-dropdown`)).display !== 'none', menuId);

// Where the item is and whether a click at its centre lands on it, not on whatever covers it (a
// disabled item lets the press through to its own list).
const itemPlace = (id) =>
  browser.page.evaluate((itemId) => {
    const item = document.getElementById(itemId);
    const box = item.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    const own = item.classList.contains('disabled') ? hit === item.parentElement : item.contains(hit);
    const list = item.closest('.menu-dropdown').getBoundingClientRect();
    return { item: box.toJSON(), list: list.toJSON(), hit: Boolean(hit && own) };
  }, id);

for (const viewport of VIEWPORTS) {
  test(`at ${viewport.width}×${viewport.height} every menu fits the window and its last item can be clicked`, async () => {
    const { page } = browser;
    await page.setViewportSize(viewport);
    for (const [menuId, submenu, lastId] of LAST_ITEMS) {
      const name = `${menuId} ${submenu ?? ''} ${lastId}`;
      await page.mouse.move(viewport.width - 10, viewport.height - 10);
      await page.locator(`#${menuId} > .menu-title`).hover();
      if (submenu) {
        const host = page.locator(`#${menuId} .menu-submenu-title`, { hasText: submenu });
        await host.scrollIntoViewIfNeeded();
        await host.hover();
      }
      await page.locator(`#${lastId}`).scrollIntoViewIfNeeded();
      const place = await itemPlace(lastId);
      assert.ok(place.list.top >= 0 && place.list.bottom <= viewport.height, `${name}: list ${JSON.stringify(place.list)}`);
      assert.ok(place.list.right <= viewport.width, `${name}: list ${JSON.stringify(place.list)}`);
      assert.ok(place.item.bottom <= viewport.height && place.item.top >= 0, `${name}: item ${JSON.stringify(place.item)}`);
      assert.ok(place.hit, `${name}: the item is covered`);
    }

    // "설정…", the edit menu's last item, opens its dialog when clicked.
    await page.locator('#menuEdit > .menu-title').hover();
    await page.locator('#menuGuideInset').click();
    await page.locator('#guideInsetOverlay').waitFor({ state: 'visible' });
    assert.equal(await isOpen('menuEdit'), false);
    await page.keyboard.press('Escape');
    await page.locator('#guideInsetOverlay').waitFor({ state: 'hidden' });
    assert.deepEqual(browser.pageErrors, []);
  });
}

test('Escape closes an open menu; a click on a card with a menu open selects the card', async () => {
  const { page } = browser;
  await page.setViewportSize(VIEWPORTS[0]);
  const selected = () => page.evaluate(() => [...window.__tarvex.pageCore.activeSession().selectedIds]);

  await page.locator('#menuView > .menu-title').click();
  assert.equal(await isOpen('menuView'), true);
  await page.keyboard.press('Escape');
  assert.equal(await isOpen('menuView'), false);

  // Opened by a click (the pointer then leaves it for the card) and by the keyboard focus (the
  // pointer never was on it): either way the press on the card closes it and selects the card.
  const OPENERS = [
    ['a click', () => page.locator('#menuHelpGroup > .menu-title').click()],
    ['the focus', () => page.locator('#menuHelpGroup > .menu-title').focus()],
  ];
  for (const [how, openMenu] of OPENERS) {
    await page.locator('#pageGrid .page-card').nth(0).click();
    await page.mouse.move(VIEWPORTS[0].width - 10, VIEWPORTS[0].height - 10);
    await openMenu();
    assert.equal(await isOpen('menuHelpGroup'), true, how);
    await page.locator('#pageGrid .page-card').nth(2).click();
    assert.equal(await isOpen('menuHelpGroup'), false, how);
    assert.deepEqual(await selected(), ['three-3'], how);
  }
  assert.deepEqual(browser.pageErrors, []);
});
