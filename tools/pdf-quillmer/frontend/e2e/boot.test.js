// The workspace boot in the real page: a profile with corrupt and foreign preferences still
// reaches a ready workspace with the defaults, and a toast lands in the message log.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { pdfBytes } from './pdf-writer.js';
import { startWorkbench, stopWorkbench, waitForWorkspace } from './workbench.js';

let program;
let browser;

// What an older version, a crash mid-write or another program may have left in the profile.
const DAMAGED_PROFILE = {
  'tarvex-pdf-popup-settings-v1': '{"pageCropOverlay": {"inpCropTop": ',
  'pdf-merge-duplex-align': 'true',
  'pdf-merge-orient-add-mode': '{"mode":"sideways"}',
  'pdf-merge-orient-add-dir': 'NaN',
  'pdf-merge-portrait-rotate': 'true',
  'tarvex-page-thumb-size': '[object Object]',
  'tarvex-pdf-recent-files-v1': 'null',
  'tarvex-toolbar-visible': '\u0000',
  'pdf-merge-center-guide-inset': '1e999',
};

before(async () => {
  ({ program, browser } = await startWorkbench({ open: false }));
  // Seeded before any script of the page runs, on every load of the origin.
  await browser.page.addInitScript((entries) => {
    if (location.pathname !== '/' || sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, DAMAGED_PROFILE);
});

after(() => stopWorkbench({ program, browser }));

test('a damaged preference store still reaches a ready, empty workspace', async () => {
  const { page } = browser;
  await page.goto(program.url);
  await waitForWorkspace(page);
  await program.waitForLine('tarvex: page ready');

  const state = await page.evaluate(() => ({
    ready: document.getElementById('app').classList.contains('app-ready'),
    empty: document.getElementById('app').classList.contains('no-document-open'),
    visible: getComputedStyle(document.getElementById('app')).visibility,
    duplex: document.getElementById('chkDuplexAlign').checked,
    // The older flag was taken over into the current keys at wiring time.
    rotateEnabled: localStorage.getItem('pdf-merge-page-rotate-enabled'),
    rotateMode: localStorage.getItem('pdf-merge-orient-add-mode'),
    rotateDir: localStorage.getItem('pdf-merge-orient-add-dir'),
    renderTimes: window.__tarvexRenderPerformance.snapshot(),
    // Every hook a built part reads has its provider.
    missingHooks: window.__tarvex.missingHooks,
  }));
  assert.deepEqual(state, {
    ready: true,
    empty: true,
    visible: 'visible',
    duplex: true,
    rotateEnabled: 'true',
    rotateMode: 'portrait-to-landscape',
    rotateDir: '90',
    renderTimes: {},
    missingHooks: [],
  });
  assert.deepEqual(browser.pageErrors, []);
});

test('a toast shows, goes to the message log and is listed by the help menu', async () => {
  const { page } = browser;
  await page.evaluate(() => {
    window.__tarvex.showToast('e2e 안내 메시지', 'info');
    window.__tarvex.showToast('e2e 실패: 연결 끊김', 'error');
  });
  const shown = await page.locator('#toastContainer .toast').allTextContents();
  assert.equal(shown.length, 2);
  assert.match(shown[0], /e2e 안내 메시지/);

  await page.hover('#menuHelpGroup .menu-title');
  await page.click('#menuAllNotifications');
  await page.waitForSelector('#errorLogOverlay:not([hidden])');
  assert.equal(await page.textContent('#errorLogTitle'), '모든 알림');
  assert.equal(await page.textContent('#errorLogCount'), '2건');
  const items = await page
    .locator('#errorLogList .error-log-item')
    .evaluateAll((els) => els.map((el) => [el.className, el.querySelector('.error-log-message').textContent]));
  assert.deepEqual(items, [
    ['error-log-item is-error', 'e2e 실패: 연결 끊김'],
    ['error-log-item is-info', 'e2e 안내 메시지'],
  ]);
  // A click beside the dialog leaves it open.
  await page.mouse.click(5, 5);
  assert.equal(await page.isVisible('#errorLogOverlay'), true);

  await page.keyboard.press('Escape');
  await page.waitForSelector('#errorLogOverlay', { state: 'hidden' });

  await page.hover('#menuHelpGroup .menu-title');
  await page.click('#menuAllErrors');
  assert.equal(await page.textContent('#errorLogCount'), '1건');
  await page.click('#btnErrorLogClear');
  assert.equal(await page.textContent('#errorLogEmpty'), '아직 기록된 오류가 없습니다.');
  await page.click('#btnErrorLogClose');

  // The toasts leave by themselves after their time.
  await page.waitForFunction(() => document.querySelectorAll('#toastContainer .toast').length === 0, null, {
    timeout: 6000,
  });
  assert.deepEqual(browser.pageErrors, []);
});

test('the about box shows the version the program reports', async () => {
  const { page } = browser;
  await page.hover('#menuHelpGroup .menu-title');
  await page.click('#menuAbout');
  await page.waitForSelector('#aboutOverlay:not([hidden])');
  assert.equal(await page.textContent('#aboutVersion'), '버전 1.0.7');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#aboutOverlay', { state: 'hidden' });
});

// A one-page PDF of 100 × 200 pt with a blue square, as bytes.
function tinyPdf() {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Contents 4 0 R /Resources << >> >>',
    '<< /Length 21 >>\nstream\n0 0 1 rg 10 10 50 50 re f\nendstream',
  ];
  return [...pdfBytes(objects, 1, '1.4')];
}

test('the display library opens and draws a document through its worker', async () => {
  const info = await browser.page.evaluate(async (bytes) => {
    const doc = await window.__tarvex.openPdfSource(new Uint8Array(bytes)).promise;
    const page = await doc.getPage(1);
    const canvas = document.createElement('canvas');
    const viewport = page.getViewport({ scale: 1 });
    canvas.width = viewport.width;
    canvas.height = viewport.height;
    await page.render({ canvas, viewport }).promise;
    // The blue square sits at the lower left: 10..60 pt from the left and the bottom.
    const pixel = canvas.getContext('2d').getImageData(30, 160, 1, 1).data;
    return { pages: doc.numPages, view: page.view, pixel: [...pixel] };
  }, tinyPdf());
  assert.deepEqual(info, { pages: 1, view: [0, 0, 100, 200], pixel: [0, 0, 255, 255] });
});

test('a changed preference survives a reload', async () => {
  const { page } = browser;
  await page.uncheck('#chkDuplexAlign');
  await page.reload();
  await waitForWorkspace(page);
  const after = await page.evaluate(() => ({
    duplex: document.getElementById('chkDuplexAlign').checked,
    stored: localStorage.getItem('pdf-merge-duplex-align'),
  }));
  assert.deepEqual(after, { duplex: false, stored: 'false' });
  assert.deepEqual(browser.pageErrors, []);
});

test('started without its test hooks, the page has no test handle but takes window drops', async () => {
  const plain = await startWorkbench({ testHooks: false });
  try {
    const handles = await plain.browser.page.evaluate(() => ({
      test: typeof window.__tarvex,
      drop: typeof window.__tarvexWindow?.handleFileDrop,
    }));
    assert.deepEqual(handles, { test: 'undefined', drop: 'function' });
    assert.deepEqual(plain.browser.pageErrors, []);
    // The program agrees: its test routes are not there either.
    const status = await plain.browser.page.evaluate(async () => (await fetch('/__bridge/test/emit', { method: 'POST', body: '["x", 1]' })).status);
    assert.equal(status, 404);
  } finally {
    await stopWorkbench(plain);
  }
});
