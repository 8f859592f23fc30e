// The layer editor opened with 200 selected objects, each painted in a colour of its own: how
// long the page takes from the back end's answer with the 200 colours to the editor drawn (the
// colours shown, the layer list read and drawn, the layout done), against the budget of 300 ms;
// beside the back end's own answer time and a bare peer in the same page that puts the same 200
// colours into a plain list.
//
// Ours: the program (`--serve --test-hooks`), the file opened through the page, the object
// tool's marquee over the whole page, then the editor's opening as `btnLayerEdit` runs it.
//
// Run: TARVEXPDF_BIN=build/tools/pdf-quillmer/shell/tarvexpdf node bench/layer_panel_bench.mjs

import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { launchBrowser } from '../tools/pdf-quillmer/frontend/e2e/browser.js';
import { pdfBytes } from '../tools/pdf-quillmer/frontend/e2e/pdf-writer.js';
import { startProgram } from '../tools/pdf-quillmer/frontend/e2e/server.js';
import { answerNextDialog } from '../tools/pdf-quillmer/frontend/e2e/workbench.js';
import { median, printTable } from './page_bench_tools.mjs';

const OBJECTS = 200;
const RUNS = 7;
const BUDGET_MS = 300;
const ms = (v) => `${v.toFixed(1)} ms`;

// One A4 page of 20 × 10 squares, each filled in its own colour, with two layers.
async function writeSquares(file) {
  const ops = [];
  for (let i = 0; i < OBJECTS; i += 1) {
    const x = 20 + (i % 20) * 27;
    const y = 60 + Math.floor(i / 20) * 70;
    const [r, g, b] = [(i * 37) % 256, (i * 91) % 256, (i * 53) % 256].map((v) => (v / 255).toFixed(4));
    ops.push(`${r} ${g} ${b} rg ${x} ${y} 20 20 re f`);
  }
  const content = `${ops.join('\n')}\n`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << /Order [5 0 R 6 0 R] /ON [5 0 R 6 0 R] >> >> >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>',
    `<< /Length ${content.length} >>\nstream\n${content}endstream`,
    '<< /Type /OCG /Name (Print) >>',
    '<< /Type /OCG /Name (Cut) >>',
  ];
  await writeFile(file, pdfBytes(objects, 1));
}

// In the page: one opening of the editor; the back end's call and what follows it, in ms.
async function timeOpening() {
  const { layers } = window.__tarvex;
  const call = layers.ops.callLayerMethod;
  const marks = {};
  layers.ops.callLayerMethod = (name, ...args) => {
    const answer = call(name, ...args);
    if (name !== 'ReadPageObjectPaints') return answer;
    marks.called = performance.now();
    return answer.then((paints) => {
      marks.answered = performance.now();
      marks.colours = paints.length;
      return paints;
    });
  };
  try {
    layers.panels.closeEditor();
    await layers.panels.openEditor();
    void document.body.offsetHeight;
    marks.done = performance.now();
  } finally {
    layers.ops.callLayerMethod = call;
  }
  const drawn = document.querySelectorAll('#layerEditorList .layer-name').length;
  return { backEnd: marks.answered - marks.called, page: marks.done - marks.answered, colours: marks.colours, drawn };
}

// In the page: the same colours put into a plain list of its own, with its layout.
async function timePeer() {
  const { layers } = window.__tarvex;
  const paints = layers.panels.state().selectedObjectPaints;
  const start = performance.now();
  const list = document.createElement('ul');
  for (const p of paints) {
    const li = document.createElement('li');
    li.textContent = p.label;
    li.style.color = p.hex;
    list.append(li);
  }
  const note = document.createElement('p');
  note.textContent = paints.map((p) => p.label).join(', ');
  document.body.append(list, note);
  void document.body.offsetHeight;
  const took = performance.now() - start;
  list.remove();
  note.remove();
  return took;
}

async function main() {
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-layer-panel-bench-'));
  const file = path.join(folder, 'squares.pdf');
  await writeSquares(file);
  const program = await startProgram();
  const browser = await launchBrowser();
  try {
    const { page } = browser;
    await page.goto(program.url);
    await page.waitForFunction(() => document.body.dataset.workspace === 'started', null, { timeout: 20_000 });
    await answerNextDialog(page, [file]);
    await page.keyboard.press('Control+o');
    await page.waitForFunction(() => window.__tarvex.pageCore.activeSession()?.items.length === 1, null, { timeout: 60_000 });
    await page.evaluate(() => {
      const { pageCore, commands } = window.__tarvex;
      const session = pageCore.activeSession();
      session.selectedIds = new Set([session.items[0].id]);
      session.anchorId = session.items[0].id;
      pageCore.renderAll();
    });

    const ours = [];
    const peer = [];
    for (let i = 0; i < RUNS; i += 1) {
      // The editor docking ends the object tool, and with it the selection: select again.
      await page.evaluate(() => {
        const { commands, objectTool } = window.__tarvex;
        commands.run('setObjectSelectMode', true);
        return objectTool.tool.selectObjectsInMarquee({ left: 0, top: 0, right: 1, bottom: 1 }, false);
      });
      await page.waitForFunction((n) => window.__tarvex.objectTool.tool.view.selected().length === n, OBJECTS, { timeout: 60_000 });
      ours.push(await page.evaluate(timeOpening));
      peer.push(await page.evaluate(timePeer));
    }
    const { colours, drawn } = ours.at(-1);
    if (!Number.isFinite(colours)) {
      const toasts = await page.$$eval('#toastContainer .toast', (list) => list.map((t) => t.textContent));
      throw new Error(`the colours were not read: ${toasts.join(' | ')}`);
    }
    console.log(`Layer editor opened with ${OBJECTS} selected objects (${colours} colours, ${drawn} layers drawn), median of ${RUNS}`);
    printTable([
      ['', 'median', 'max'],
      ['back end: ReadPageObjectPaints answer', ms(median(ours.map((o) => o.backEnd))), ms(Math.max(...ours.map((o) => o.backEnd)))],
      ['ours: page after the answer (editor drawn)', ms(median(ours.map((o) => o.page))), ms(Math.max(...ours.map((o) => o.page)))],
      ['peer: the colours into a plain list', ms(median(peer)), ms(Math.max(...peer))],
    ]);
    const worst = Math.max(...ours.map((o) => o.page));
    console.log(`page after the answer ${worst <= BUDGET_MS ? 'within' : 'OVER'} ${BUDGET_MS} ms (worst ${ms(worst)})`);
  } finally {
    await browser.close();
    await program.stop();
    await rm(folder, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
