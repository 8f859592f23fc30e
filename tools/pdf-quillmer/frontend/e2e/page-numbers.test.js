// The page numbers dialog in the real page against the real program, from the
// "page-numbers-js" plug-in: "bottom-right" with "양면" puts the live stamp and the stamped
// numbers (read back with pdftotext -bbox) at the right on page 1 and at the left on page 2;
// a preset saved in the dialog comes back from the list menu after a restart. The font select
// lists the installed fonts with NanumGothic chosen, and the font picked there is the one the
// stamped numbers embed (read back with pdffonts).

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { addFiles, makeFolder, startWorkbench, stopWorkbench, waitForEntries } from './workbench.js';

const run = promisify(execFile);
const A4 = { width: 595, height: 842 };

let folder;
let source;
let program;
let browser;
let dataHome;

before(async () => {
  folder = await makeFolder('page-numbers');
  source = path.join(folder, 'two.pdf');
  await writeMarkedPdf(source, [A4, A4]);
  ({ program, browser } = await startWorkbench({
    prepare: ({ dataHome: home }) => {
      dataHome = home;
    },
  }));
});

after(() => stopWorkbench({ program, browser, folder }));

// The words of page 1 of `file` as {text, xMin, xMax}.
async function words(file) {
  const { stdout } = await run('pdftotext', ['-bbox', '-f', '1', '-l', '1', file, '-']);
  return [...stdout.matchAll(/<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)<\/word>/g)].map((m) => ({
    text: m[3],
    xMin: Number(m[1]),
    xMax: Number(m[2]),
  }));
}

// The live stamp's horizontal middle as a share of the preview canvas's width.
const stampShare = (page) =>
  page.evaluate(() => {
    const stamp = document.getElementById('pageNumLivePreview');
    const canvas = document.getElementById('largePreview').getBoundingClientRect();
    const r = stamp.getBoundingClientRect();
    return { hidden: stamp.hidden, text: stamp.textContent, share: (r.left + r.width / 2 - canvas.left) / canvas.width };
  });

const selectPage = (page, index) =>
  page.evaluate((i) => {
    const core = window.__tarvex.pageCore;
    const tab = core.activeSession();
    tab.selectedIds = new Set([tab.items[i].id]);
    tab.anchorId = tab.items[i].id;
    core.renderAll();
  }, index);

// The two pages in the tab, then the dialog from the plug-in. The plug-in's run is not awaited
// in the page: it lasts until its prompt is answered.
async function openDialogOnSource(page) {
  await addFiles(page, [source]);
  await waitForEntries(page, 2);
  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'page-numbers-js');
  });
  await page.locator('#pageNumOverlay').waitFor({ state: 'visible' });
}

test('bottom-right on both sides: right on page 1, left on page 2, live and stamped in the chosen font', async () => {
  const { page } = browser;
  await openDialogOnSource(page);
  assert.equal(await page.evaluate(() => document.getElementById('workspace').classList.contains('page-num-open')), true);
  await page.check('#pageNumScopeAll');
  await page.check('input[name="pageNumAnchor"][value="bottom-right"]');
  await page.check('#pageNumSidesDuplex');
  await page.fill('#inpPageNumFormat', '{#}');
  await page.check('#chkPageNumLivePreview');
  // The installed fonts, NanumGothic chosen first; the numbers are stamped in DejaVu Sans.
  const fonts = await page.evaluate(() => {
    const el = document.getElementById('selPageNumFont');
    const chosen = el.selectedOptions[0];
    return {
      value: el.value,
      title: chosen.title,
      cssNames: chosen.dataset.cssNames,
      separator: [...el.options].find((o) => o.disabled)?.textContent,
      dejavu: [...el.options].find((o) => o.title === 'DejaVuSans.ttf')?.value,
    };
  });
  assert.match(fonts.value, /\/NanumGothic\.ttf$/);
  assert.equal(fonts.title, 'NanumGothic.ttf');
  assert.ok(fonts.cssNames.split('|').includes('NanumGothic'), fonts.cssNames);
  assert.equal(fonts.separator, '──────── 영문 글꼴 ────────');
  assert.ok(fonts.dejavu, 'DejaVu Sans is listed');
  await page.selectOption('#selPageNumFont', fonts.dejavu);
  assert.equal(await page.textContent('#pageNumRangeHint'), '대상 2쪽 중 1~2쪽 → 번호 1~2 · 양면 좌우 대칭');

  await selectPage(page, 0);
  await page.waitForFunction(() => !document.getElementById('pageNumLivePreview').hidden);
  const first = await stampShare(page);
  assert.equal(first.text, '1');
  assert.ok(first.share > 0.9, `live stamp on page 1 at ${first.share}`);
  await selectPage(page, 1);
  await page.waitForFunction(() => document.getElementById('pageNumLivePreview').textContent === '2');
  const second = await stampShare(page);
  assert.ok(second.share < 0.1, `live stamp on page 2 at ${second.share}`);

  // With the range 2–2 page 1 gets no number from the apply, so none is previewed on it.
  await page.fill('#inpPageNumFrom', '2');
  await page.locator('#inpPageNumFrom').dispatchEvent('change');
  await page.waitForFunction(() => document.getElementById('pageNumLivePreview').textContent === '1');
  await selectPage(page, 0);
  await page.waitForFunction(() => document.getElementById('pageNumLivePreview').hidden);
  await page.fill('#inpPageNumFrom', '1');
  await page.locator('#inpPageNumFrom').dispatchEvent('change');
  await selectPage(page, 1);
  await page.waitForFunction(() => document.getElementById('pageNumLivePreview').textContent === '2');

  await page.click('#btnPageNumApplyCurrent');
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items.every((e) => /pdf-merge-pagenum-/.test(e.filePath)), null, {
    timeout: 20_000,
  });
  const files = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items.map((e) => e.filePath));
  const [one, two] = await Promise.all(files.map(words));
  const { stdout: embedded } = await run('pdffonts', [files[0]]);
  assert.match(embedded, /DejaVuSans/);
  assert.doesNotMatch(embedded, /Nanum/);
  assert.deepEqual(
    one.map((w) => w.text),
    ['1'],
  );
  assert.deepEqual(
    two.map((w) => w.text),
    ['2'],
  );
  // 12 mm (34 pt) from the outer edge.
  const side = (12 * 72) / 25.4;
  assert.ok(Math.abs(A4.width - side - one[0].xMax) < 1.5, `page 1 number ends at ${one[0].xMax}`);
  assert.ok(Math.abs(side - two[0].xMin) < 1.5, `page 2 number starts at ${two[0].xMin}`);
  assert.equal(await page.isVisible('#pageNumOverlay'), true);

  await page.fill('#inpPageNumPresetName', '오른쪽 양면');
  await page.click('#btnPageNumPresetSave');
  await page.waitForFunction(() => document.body.textContent.includes('프리셋을 저장했습니다: 오른쪽 양면.set'));
});

test('a saved preset is loaded from the list menu after a restart', async () => {
  const saved = path.join(dataHome, 'TarvexPDF', 'page-num-presets');
  assert.deepEqual(await readdir(saved), ['오른쪽 양면.set']);
  // The first run's folders go with it: the file is carried into the next run's data folder.
  const text = await readFile(path.join(saved, '오른쪽 양면.set'), 'utf8');
  await stopWorkbench({ program, browser });
  ({ program, browser } = await startWorkbench({
    prepare: async ({ dataHome: home }) => {
      const into = path.join(home, 'TarvexPDF', 'page-num-presets');
      await mkdir(into, { recursive: true });
      await writeFile(path.join(into, '오른쪽 양면.set'), text);
    },
  }));
  const { page } = browser;
  await openDialogOnSource(page);
  await page.click('#btnPageNumReset');
  assert.equal(await page.isChecked('input[name="pageNumAnchor"][value="bottom-center"]'), true);
  await page.click('#btnPageNumPresetList');
  const entry = page.locator('.page-num-preset-list-menu button', { hasText: '오른쪽 양면' });
  await entry.click();
  await page.waitForFunction(() => !document.querySelector('.page-num-preset-list-menu'));
  assert.equal(await page.isChecked('input[name="pageNumAnchor"][value="bottom-right"]'), true);
  assert.equal(await page.isChecked('#pageNumSidesDuplex'), true);
  assert.equal(await page.isChecked('#pageNumScopeAll'), true);
  assert.equal(await page.inputValue('#inpPageNumFormat'), '{#}');
  assert.equal(await page.inputValue('#inpPageNumPresetName'), '오른쪽 양면');
});
