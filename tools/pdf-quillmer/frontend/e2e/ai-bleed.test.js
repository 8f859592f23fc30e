// AI-painted bleed in the real page against the real program, with the image service faked on
// the loopback interface (the program is pointed at it through its test route): a key saved in
// the AI connection dialog is never shown again, is not in the sealed settings file and stays
// stored when the dialog is saved again with its key field empty; an AI
// bleed of two A4 pages passes through its waiting phases, ends in the usage card, and saves as
// 216 × 303 mm pages whose trim box qpdf reads back; a 429 on the second page shows the failure
// report with its HTTP status and cost line, and no page changes.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { error, picture, pointAIAt, startAIFake } from './ai-fake-service.js';
import { writeMarkedPdf } from './pdf-writer.js';
import {
  activeTab,
  addFiles,
  answerNextDialog,
  makeFolder,
  startWorkbench,
  stopWorkbench,
  waitForEntries,
  waitForRenderIdle,
  waitForSaved,
} from './workbench.js';

const run = promisify(execFile);
const A4 = { width: 595.2756, height: 841.8898 };
const KEY = 'sk-e2e-Zq7XvB3kP9mW2tR8yL4nC6dF';
// 1,000 text and 2,000 image tokens in, 4,000 image tokens out: $0.141 with the default model.
const USAGE = { input_tokens: 3000, input_tokens_details: { text_tokens: 1000, image_tokens: 2000 }, output_tokens: 4000 };

let folder;
let source;
let program;
let browser;
let fake;

before(async () => {
  folder = await makeFolder('ai-bleed');
  source = path.join(folder, 'two.pdf');
  await writeMarkedPdf(source, [A4, A4]);
  fake = await startAIFake();
  // No key of the machine's environment may stand in for the one the test saves.
  ({ program, browser } = await startWorkbench({ env: { OPENAI_API_KEY: '', GEMINI_API_KEY: '' } }));
  assert.deepEqual(await pointAIAt(browser.page, fake.address), { result: null });
  await addFiles(browser.page, [source]);
  await waitForEntries(browser.page, 2);
});

after(async () => {
  await stopWorkbench({ program, browser, folder });
  await fake?.stop();
});

// The bleed panel, open with the AI method, 3 mm on every side of all pages.
async function openAIBleedPanel(page) {
  if (!(await page.locator('#pageBleedOverlay').isVisible())) {
    await page.evaluate(() => window.__tarvex.commands.run('runPlugin', 'page-bleed-js'));
    await page.locator('#pageBleedOverlay').waitFor({ state: 'visible' });
  }
  await page.locator('input[name="pageBleedScope"][value="all"]').check();
  await page.locator('input[name="pageBleedSizeMode"][value="amount"]').check();
  await page.fill('#inpPageBleedMM', '3');
  assert.equal(await page.$eval('#selPageBleedMethod option[value="ai"]', (o) => o.disabled), false);
  await page.selectOption('#selPageBleedMethod', 'ai');
  await page.selectOption('#selBleedAIProvider', 'openai');
  await page.selectOption('#selBleedAIComposition', 'overlay');
  await page.locator('#pageBleedAIHelp').waitFor({ state: 'visible' });
}

// Everything the page holds as text: its markup and the values of its fields.
const pageText = (page) =>
  page.evaluate(() => document.documentElement.outerHTML + [...document.querySelectorAll('input, textarea')].map((e) => e.value).join('\n'));

// Until the dialog's settings read has answered (Save is enabled again) with this OpenAI status.
const waitForStatus = (page, text) =>
  page.waitForFunction((t) => !document.getElementById('btnAISettingsSave').disabled && document.getElementById('aiOpenAIStatus').textContent === t, text);

test('a key saved in the connection dialog is stored sealed and never shown again', async () => {
  const { page } = browser;
  await openAIBleedPanel(page);
  await page.locator('#btnBleedAPISettings').click();
  await page.locator('#aiConnectionOverlay').waitFor({ state: 'visible' });
  await waitForStatus(page, '등록된 키 없음');
  await page.fill('#inpAIKeyOpenAI', `  ${KEY} `);
  await page.locator('#btnAISettingsSave').click();
  await page.locator('#aiConnectionOverlay').waitFor({ state: 'hidden' });
  assert.equal(await page.inputValue('#inpAIKeyOpenAI'), '');

  await page.locator('#btnBleedAPISettings').click();
  await page.locator('#aiConnectionOverlay').waitFor({ state: 'visible' });
  await waitForStatus(page, '등록됨 · 앱에 암호화 저장됨');
  assert.equal(await page.inputValue('#inpAIKeyOpenAI'), '');
  assert.equal((await pageText(page)).includes(KEY), false);
  const answer = await page.evaluate(() => window.__tarvex.App.GetAIConnectionSettings());
  assert.equal(answer.hasOpenAI, true);
  assert.equal(JSON.stringify(answer).includes(KEY), false);
  // Saving with the key field left empty keeps the stored key.
  await page.locator('#btnAISettingsSave').click();
  await page.locator('#aiConnectionOverlay').waitFor({ state: 'hidden' });
  await page.locator('#btnBleedAPISettings').click();
  await waitForStatus(page, '등록됨 · 앱에 암호화 저장됨');
  // Escape closes the dialog shown over the bleed panel, not the panel under it.
  await page.keyboard.press('Escape');
  await page.locator('#aiConnectionOverlay').waitFor({ state: 'hidden' });
  assert.equal(await page.isVisible('#pageBleedOverlay'), true);

  // The sealed file and its key file: neither holds the key, in plain text or in base64.
  const configDir = path.join(program.home, 'config', 'TarvexPDF');
  const names = await readdir(configDir);
  assert.ok(names.includes('ai-connections.dat'), names.join(', '));
  assert.equal(names.filter((n) => n.startsWith('.ai-connections-')).length, 0);
  for (const name of names) {
    const bytes = await readFile(path.join(configDir, name));
    assert.equal(bytes.includes(Buffer.from(KEY)), false, name);
    assert.equal(bytes.includes(Buffer.from(Buffer.from(KEY).toString('base64').slice(0, 20))), false, name);
  }
  assert.equal(fake.requests.length, 0, 'saving a key asks no service');
});

async function pageBoxes(file) {
  await run('qpdf', ['--check', file]);
  const { stdout } = await run('qpdf', ['--json=2', '--json-key=pages', '--json-key=qpdf', file], { maxBuffer: 64 << 20 });
  const json = JSON.parse(stdout);
  const objects = json.qpdf[1];
  return json.pages.map(({ object }) => {
    const dict = objects[`obj:${object}`].value;
    return { media: dict['/MediaBox'], trim: dict['/TrimBox'] };
  });
}

test('an AI bleed of two pages waits, paints, reports its usage and saves 216 × 303 mm pages with their trim', async () => {
  const { page } = browser;
  const before = await activeTab(page);
  fake.queue(picture(USAGE, { held: true }), picture(USAGE));
  await openAIBleedPanel(page);
  // Every phase text the waiting block shows, in order.
  await page.evaluate(() => {
    window.__aiPhases = [];
    new MutationObserver((records) => {
      for (const node of records.flatMap((r) => [...r.addedNodes])) {
        if (window.__aiPhases.at(-1) !== node.textContent) window.__aiPhases.push(node.textContent);
      }
    }).observe(document.getElementById('aiBleedWaitPhase'), { childList: true });
  });
  await page.locator('#btnPageBleedApply').click();

  await fake.arrived(1);
  await page.waitForFunction(() => document.getElementById('aiBleedWaitPhase').textContent === 'AI 응답 대기 중…');
  await page.waitForFunction(() => / · 응답 대기 \d+초$/.test(document.getElementById('aiBleedElapsed').textContent));
  assert.equal(await page.isVisible('#saveProgressOverlay'), true);
  fake.release();

  await page.waitForFunction(
    () => document.getElementById('confirmCardTitle').textContent === 'AI API 사용 내역' && !document.getElementById('confirmCardOverlay').hidden,
    null,
    {
      timeout: 60_000,
    },
  );
  const card = await page.textContent('#confirmCardMessage');
  assert.match(card, /^총 예상 사용액: \$0\.28200 USD/);
  assert.match(card, /1\. gpt-image-2\.5-sunburst · 예상 \$0\.14100/);
  assert.match(card, /2\. gpt-image-2\.5-sunburst · 예상 \$0\.14100/);
  assert.equal(await page.isVisible('#saveProgressOverlay'), false);
  const phases = await page.evaluate(() => window.__aiPhases);
  const order = ['AI 요청 준비 중…', 'AI 응답 대기 중…', 'AI 응답 수신 · 이미지 확인 중…', '응답 완료 · PDF 만드는 중…'];
  // The second page waits, receives and composes again.
  assert.deepEqual(phases, [...order, ...order.slice(1)], phases.join(' → '));
  await page.locator('#btnConfirmCardAccept').click();

  // What the service was sent: one image edit per page, with the stored key and the A4 canvas.
  assert.equal(fake.requests.length, 2);
  for (const request of fake.requests) {
    assert.equal(request.path, '/v1/images/edits');
    assert.equal(request.headers.authorization, `Bearer ${KEY}`);
    assert.equal(request.fields.size, '1024x1536');
    assert.equal(request.fields.model, 'gpt-image-2.5-sunburst');
    assert.ok(request.fields.image.bytes > 0 && request.fields.mask.bytes > 0);
  }

  const tab = await activeTab(page);
  assert.deepEqual(
    tab.items.map((e) => [Math.round(e.widthMM * 100) / 100, Math.round(e.heightMM * 100) / 100]),
    [
      [216, 303],
      [216, 303],
    ],
  );
  assert.notDeepEqual(
    tab.items.map((e) => e.filePath),
    before.items.map((e) => e.filePath),
  );

  const target = path.join(folder, 'ai-bled.pdf');
  await answerNextDialog(page, target);
  await waitForRenderIdle(page);
  await page.locator('body').press('Control+Shift+S');
  await waitForSaved(page, target);
  const round = (v) => Math.round(v * 1000) / 1000;
  for (const { media, trim } of await pageBoxes(target)) {
    assert.deepEqual(media.map(round), [0, 0, 612.283, 858.898]);
    assert.deepEqual(trim.map(round), [8.504, 8.504, 603.78, 850.394]);
  }
  // Undo the bleed so the next run starts from the A4 pages again.
  await page.evaluate(() => window.__tarvex.commands.run('undo'));
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items.every((e) => Math.abs(e.widthMM - 210) < 0.01));
});

test('a 429 on the second page shows the failure report with its status and cost, and commits nothing', async () => {
  const { page } = browser;
  const before = await activeTab(page);
  const requestsBefore = fake.requests.length;
  fake.queue(picture(USAGE), error(429, { error: { message: 'Rate limit reached for requests', type: 'requests', code: 'rate_limit_exceeded' } }));
  await openAIBleedPanel(page);
  await page.locator('#btnPageBleedApply').click();
  await page.locator('#aiErrorOverlay').waitFor({ state: 'visible', timeout: 60_000 });
  assert.equal(await page.textContent('#aiErrorCode'), 'HTTP 429');
  assert.equal(await page.textContent('#aiErrorTitle'), 'AI 요청이 잠시 제한됐습니다');
  assert.equal(await page.textContent('#aiErrorCost'), '확인된 예상 사용액: $0.14100 USD · 금액 미확인 1건. 실제 청구액은 제공사에서 확인하세요.');
  const details = await page.inputValue('#aiErrorDetails');
  assert.match(details, /HTTP 상태: 429 Too Many Requests/);
  assert.match(details, /요청 ID: req_\d+/);
  assert.match(details, /자동 재요청: 하지 않음$/);
  assert.equal(details.includes(KEY), false);
  assert.equal(fake.requests.length, requestsBefore + 2, 'nothing is asked again');

  await page.locator('#btnAIErrorAccept').click();
  await page.locator('#aiErrorOverlay').waitFor({ state: 'hidden' });
  assert.deepEqual(await activeTab(page), before);
  assert.equal(await page.isVisible('#saveProgressOverlay'), false);
});
