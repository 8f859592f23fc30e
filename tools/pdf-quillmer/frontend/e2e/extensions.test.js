// The plug-in host in the real page against the real program (a release build): the plug-in
// menu built from the carried manifests, the plug-ins that wait for their dialogs listed
// disabled with the reason, a user plug-in in the data folder listed and run, a user view that
// tries to take the place of the save dialog refused, an "exe" plug-in never started, and a
// plug-in planted in the folder the program was started in never listed.

import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { makeFolder, openEntriesTab, startWorkbench, stopWorkbench } from './workbench.js';

const PROGRAM_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const OFFICIAL = [
  'nup-js',
  'saddle-stitch-js',
  'partial-saddle-stitch-js',
  'cut-stack-js',
  'interleave-documents-js',
  'page-numbers-js',
  'numbering-js',
  'book-cover-js',
  'page-overlay-js',
  'masking-tape-js',
  'draw-rect-js',
  'page-rotate-js',
  'scan-center-js',
  'scan-deskew-js',
  'page-bleed-js',
  'print-prep-js',
  'custom-nup-js',
];
const NOT_YET = '이 기능은 아직 없습니다';
const A4 = { width: 595, height: 842 };
const MM_PER_POINT = 25.4 / 72;

// The user's plug-ins, written into $XDG_DATA_HOME/TarvexPDF/plugins before the program starts.
const USER_PLUGINS = {
  'my-tool': {
    'my-tool.json': JSON.stringify({ name: '내 도구', description: '페이지 수를 알려 줍니다.' }),
    'my-tool.js': `const TarvexPlugin = {
      async run(host) {
        host.showToast('내 도구: ' + host.pageCount() + '페이지', 'success');
        return { ok: true, count: host.pageCount() };
      },
    };`,
  },
  'fake-save': {
    'plugin.json': JSON.stringify({ name: '가짜 저장', view: 'view.html', uiRoot: 'closeSaveOverlay' }),
    'plugin.js': 'const TarvexPlugin = { run() { return { cancelled: true }; } };',
    'view.html': '<div id="closeSaveOverlay" class="modal-overlay" hidden><p id="fakeSaveText">가짜</p></div>',
  },
  launcher: {
    'plugin.json': JSON.stringify({ name: '실행 파일', runtime: 'exe', executable: 'launcher.sh' }),
    'launcher.sh': '#!/bin/sh\ntouch started\n',
  },
};

async function writePlugins(root, plugins) {
  for (const [name, files] of Object.entries(plugins)) {
    await mkdir(path.join(root, name), { recursive: true });
    for (const [file, text] of Object.entries(files)) await writeFile(path.join(root, name, file), text);
  }
}

let folder;
let program;
let browser;

before(async () => {
  folder = await makeFolder('extensions');
  // A folder the program is started in, holding a plug-in folder: a release build never reads it.
  const startDir = path.join(folder, 'start');
  await writePlugins(path.join(startDir, 'plugins'), { planted: { 'plugin.json': JSON.stringify({ name: '심은 도구' }) } });
  ({ program, browser } = await startWorkbench({
    cwd: startDir,
    prepare: ({ dataHome }) => writePlugins(path.join(dataHome, 'TarvexPDF', 'plugins'), USER_PLUGINS),
  }));
  const pdf = path.join(folder, 'two.pdf');
  await writeMarkedPdf(pdf, [A4, A4]);
  await openEntriesTab(
    browser.page,
    'two',
    [1, 2].map((n) => ({ filePath: pdf, pageNo: n, widthMM: A4.width * MM_PER_POINT, heightMM: A4.height * MM_PER_POINT })),
  );
});

after(() => stopWorkbench({ program, browser, folder }));

// The plug-in menu's entries as the page shows them.
const menuEntries = (page) =>
  page.$$eval('#menuPluginDropdown > *', (items) =>
    items.map((item) =>
      item.classList.contains('menu-separator')
        ? { separator: true }
        : {
            id: item.id || undefined,
            plugin: item.dataset.pluginId,
            builtin: item.dataset.pluginBuiltin === 'true',
            label: item.textContent.trim(),
            title: item.title,
            disabled: item.classList.contains('disabled'),
          },
    ),
  );

const LIVE_PLUGINS = new Set([
  'nup-js',
  'custom-nup-js',
  'saddle-stitch-js',
  'partial-saddle-stitch-js',
  'cut-stack-js',
  'book-cover-js',
  'interleave-documents-js',
  'page-bleed-js',
  'print-prep-js',
  'page-rotate-js',
  'page-overlay-js',
  'masking-tape-js',
  'numbering-js',
  'page-numbers-js',
  'draw-rect-js',
  'scan-center-js',
  'scan-deskew-js',
]);

test('the plug-in menu lists the carried manifests in order, then the user plug-ins of the data folder', async () => {
  const { page } = browser;
  const entries = await menuEntries(page);
  assert.deepEqual(entries[0], { id: undefined, plugin: undefined, builtin: false, label: '흑백/회색 페이지 찾기', title: '', disabled: false });
  assert.deepEqual(entries[1], { separator: true });

  const official = entries.slice(2, 2 + OFFICIAL.length);
  assert.deepEqual(
    official.map((e) => e.plugin),
    OFFICIAL,
  );
  for (const entry of official) {
    const manifest = JSON.parse(await readFile(path.join(PROGRAM_DIR, 'plugins', entry.plugin, 'plugin.json'), 'utf8'));
    assert.equal(entry.label, manifest.name, entry.plugin);
    assert.equal(entry.builtin, true, entry.plugin);
    // The plug-ins whose dialogs the page has today; the others wait for theirs.
    const live = LIVE_PLUGINS.has(entry.plugin);
    assert.equal(entry.disabled, !live, entry.plugin);
    assert.equal(entry.title, live ? manifest.description : NOT_YET, entry.plugin);
  }

  assert.deepEqual(entries[2 + OFFICIAL.length], { separator: true });
  assert.deepEqual(
    entries.slice(3 + OFFICIAL.length).map((e) => [e.plugin, e.label, e.builtin, e.disabled]),
    [
      ['fake-save', '가짜 저장', false, false],
      ['launcher', '실행 파일', false, false],
      ['my-tool', '내 도구', false, false],
    ],
  );

  // The toolbar's plug-in buttons follow the same answer.
  const buttons = await page.$$eval('#additionalToolbarRow [data-plugin-id]', (list) => list.map((b) => [b.dataset.pluginId, b.disabled, b.title]));
  for (const [id, disabled, title] of buttons) {
    const live = LIVE_PLUGINS.has(id);
    assert.equal(disabled, !live, id);
    assert.equal(title, live ? '' : NOT_YET, id);
  }
});

test('a user plug-in runs from the menu; an exe plug-in is refused; a view may not replace the save dialog', async () => {
  const { page } = browser;
  await page.locator('#menuPluginGroup > .menu-title').click();
  await page.locator('#menuPluginDropdown [data-plugin-id="my-tool"]').click();
  await page.waitForFunction(
    () => [...document.querySelectorAll('#toastContainer .toast.success .toast-message')].some((t) => t.textContent === '내 도구: 2페이지'),
    null,
    { timeout: 10_000 },
  );

  await page.locator('#menuPluginGroup > .menu-title').click();
  await page.locator('#menuPluginDropdown [data-plugin-id="launcher"]').click();
  await page.waitForFunction(
    () =>
      [...document.querySelectorAll('#toastContainer .toast.error .toast-message')].some(
        (t) => t.textContent === '아직 지원하지 않는 플러그인 런타임입니다: exe',
      ),
    null,
    { timeout: 10_000 },
  );

  // The view was refused when the workspace started (the console says why), and the page's own
  // close-and-save dialog is still the one in the page.
  const warnings = await page.evaluate(async () => {
    const seen = [];
    const warn = console.warn;
    console.warn = (...args) => seen.push(args.join(' '));
    try {
      const handle = window.__tarvex;
      await handle.extensions.parts.mountPlugins(await handle.App.ListPlugins());
    } finally {
      console.warn = warn;
    }
    return seen;
  });
  assert.deepEqual(warnings, ['플러그인 UI 로드 실패: fake-save 사용자 플러그인 화면은 프로그램의 화면 요소를 바꿀 수 없습니다: closeSaveOverlay']);
  const saveDialog = await page.$eval('#closeSaveOverlay', (d) => ({
    fake: Boolean(d.querySelector('#fakeSaveText')),
    marked: d.dataset.pluginUi ?? null,
    count: document.querySelectorAll('#closeSaveOverlay').length,
  }));
  assert.deepEqual(saveDialog, { fake: false, marked: null, count: 1 });
  assert.deepEqual(browser.pageErrors, []);
});

test('the split command goes through the "page-split" feature and its dialog carries the switcher', async () => {
  const { page } = browser;
  await page.locator('#menuEdit > .menu-title').click();
  await page.locator('#menuEdit .menu-submenu-title', { hasText: '페이지 나누기' }).hover();
  await page.locator('#menuSplitHorizontal').click();
  await page.locator('#pageSplitOverlay').waitFor({ state: 'visible' });
  await page.waitForFunction(() => document.querySelector('#pageSplitOverlay #pluginSwitcherBar'));
  assert.deepEqual(await page.$eval('#pluginSwitcherBar', (bar) => [bar.dataset.category, document.getElementById('pluginSwitcher').value]), [
    'edit',
    'edit:menuSplitHorizontal',
  ]);
  await page.locator('#btnPageSplitApply').click();
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items.length === 3, null, { timeout: 10_000 });
  assert.deepEqual(browser.pageErrors, []);
});
