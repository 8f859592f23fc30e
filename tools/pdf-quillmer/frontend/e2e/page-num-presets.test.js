// Page-number presets against the real program: a save lands in the user's data folder, the list
// shows it, and the open dialog (scripted, as every native dialog under the test hooks) loads it
// back or answers an empty text when cancelled.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { answerNextDialog, startWorkbench, stopWorkbench } from './workbench.js';

let program;
let browser;
let dataHome;

before(async () => {
  ({ program, browser } = await startWorkbench({
    open: false,
    prepare: ({ dataHome: home }) => {
      dataHome = home;
    },
  }));
  await browser.page.goto(program.url);
  await browser.page.waitForFunction(() => document.body.dataset.boot === 'ready', null, { timeout: 10_000 });
});

after(() => stopWorkbench({ program, browser }));

const call = (name, ...args) =>
  browser.page.evaluate(
    ([n, a]) =>
      window.__tarvex.App[n](...a).then(
        (result) => ({ result }),
        (err) => ({ error: err.message }),
      ),
    [name, args],
  );

test('a saved preset is listed and loaded back through the open dialog', async () => {
  const text = JSON.stringify({ format: 'tarvex-pdf-page-num', version: 1, name: '기본', settings: {} }, null, 2);
  const saved = await call('SavePageNumPreset', ' 기본.SET ', text);
  const expected = path.join(dataHome, 'TarvexPDF', 'page-num-presets', '기본.set');
  assert.deepEqual(saved, { result: expected });
  assert.equal(await readFile(expected, 'utf8'), text);
  assert.deepEqual(await call('ListPageNumPresets'), { result: [expected] });

  await answerNextDialog(browser.page, expected);
  assert.deepEqual(await call('LoadPageNumPreset'), { result: text });
  // No scripted answer: the dialog is cancelled, which is no error.
  assert.deepEqual(await call('LoadPageNumPreset'), { result: '' });
  assert.deepEqual(await call('SavePageNumPreset', 'a*b', '{}'), { error: '올바른 프리셋 이름을 입력하세요' });
});
