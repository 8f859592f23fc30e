// The page imports one way down the order of include-order.txt.
//
// Every import under src/ (static, re-export and dynamic, scripts and the markup and styles they
// pull in) is judged by where the importing file sits:
// - a module may import its own folder and the folders listed before it;
// - src/main.js, the entry, may import every folder;
// - a test (`*.test.js`) or test fixture (`*-fixture.js`) may also import shell/, which stands the
//   whole page up for it;
// - a relative import must stay inside src/.
// A violation names the file, the line and the import.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';

const SELF = fileURLToPath(import.meta.url);
const FRONTEND = path.dirname(path.dirname(SELF));
const SHELL = 'shell';
const IMPORT_PATTERNS = [
  // import x from '…', import {a, b} from '…', export {…} from '…', export * from '…'
  /^[ \t]*(?:import|export)\b[^;'"]*?\bfrom\s*(['"])([^'"\n]+)\1/gm,
  // import '…' (styles, side effects)
  /^[ \t]*import\s*(['"])([^'"\n]+)\1/gm,
  // import('…')
  /\bimport\(\s*(['"])([^'"\n]+)\1\s*\)/g,
];

function readOrder(file) {
  return readFileSync(file, 'utf8')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line && !line.startsWith('#'));
}

function sourcesUnder(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourcesUnder(full));
    else if (entry.name.endsWith('.js')) out.push(full);
  }
  return out;
}

// Each relative import of `text` with its line, in the order met.
function importsOf(text) {
  const found = [];
  for (const pattern of IMPORT_PATTERNS) {
    for (const match of text.matchAll(pattern)) {
      const specifier = match[2];
      if (!specifier.startsWith('.')) continue; // a package
      const at = match.index + match[0].indexOf(match[1] + specifier);
      found.push({ specifier, line: text.slice(0, at).split('\n').length });
    }
  }
  return found;
}

const folderOf = (relative) => (relative.includes('/') ? relative.slice(0, relative.indexOf('/')) : '');
const isTestSide = (relative) => /(\.test|-fixture)\.js$/.test(relative);

// Why `from` (relative to src/) may not import `to` (relative to src/, or null outside it);
// null when it may.
function refusal(order, from, to) {
  if (to === null) return 'reaches outside src/';
  const fromFolder = folderOf(from);
  if (fromFolder === '') return null; // the entry
  const toFolder = folderOf(to);
  const fromRank = order.indexOf(fromFolder);
  const toRank = order.indexOf(toFolder);
  if (fromRank < 0) return 'the importing file is in no folder of include-order.txt';
  if (toRank < 0) return 'not a folder of include-order.txt';
  if (toRank <= fromRank) return null;
  if (toFolder === SHELL && isTestSide(from)) return null;
  return 'imports a higher folder';
}

// Every violation under `src`, as {file, line, specifier, why}, files relative to `src`.
function checkTree(src, order) {
  const violations = [];
  for (const file of sourcesUnder(src)) {
    if (file === SELF) continue; // its planted cases are text, not imports
    const relative = path.relative(src, file).split(path.sep).join('/');
    for (const { specifier, line } of importsOf(readFileSync(file, 'utf8'))) {
      const target = path.relative(src, path.resolve(path.dirname(file), specifier.split('?')[0]));
      const inside = !target.startsWith('..') && !path.isAbsolute(target);
      const why = refusal(order, relative, inside ? target.split(path.sep).join('/') : null);
      if (why) violations.push({ file: relative, line, specifier, why });
    }
  }
  return violations.sort((a, b) => a.file.localeCompare(b.file) || a.line - b.line);
}

const describeAll = (violations) => violations.map((v) => `src/${v.file}:${v.line}: ${v.specifier} — ${v.why}`).join('\n');

describe('the page include order', () => {
  test('every import under src/ runs down include-order.txt', () => {
    const order = readOrder(path.join(FRONTEND, 'include-order.txt'));
    expect(order).toContain('lib');
    expect(order.at(-1)).toBe(SHELL);
    const violations = checkTree(path.join(FRONTEND, 'src'), order);
    expect(describeAll(violations)).toBe('');
  });

  test('names each fault with its file, line and import, and only the faults', () => {
    const src = mkdtempSync(path.join(tmpdir(), 'tarvex-page-order-'));
    const write = (file, text) => {
      mkdirSync(path.dirname(path.join(src, file)), { recursive: true });
      writeFileSync(path.join(src, file), text);
    };
    try {
      write('lib/dom.js', "import { entry } from '../pages/entry.js';\nexport const x = 1;\n");
      write('pages/entry.js', "import { $ } from '../lib/dom.js';\nimport './entry.css';\nexport const entry = 1;\n");
      write(
        'documents/open.js',
        [
          'import {',
          '  entry,',
          "} from '../pages/entry.js';",
          "export { boot } from '../shell/boot.js';",
          'const later = () => import("../imposition/nup.js");',
          "import '../../outside.js';",
          "import { ghost } from '../nowhere/ghost.js';",
          "import text from './open.html?raw';",
          "import { version } from 'pdfjs-dist';",
          '',
        ].join('\n'),
      );
      write('documents/open.test.js', "import { boot } from '../shell/boot.js';\nimport { nup } from '../imposition/nup.js';\n");
      write('documents/open-fixture.js', "import { boot } from '../shell/boot.js';\n");
      write('imposition/nup.js', "import { open } from '../documents/open.js';\n");
      write('shell/boot.js', "import { nup } from '../imposition/nup.js';\n");
      write('main.js', "import { boot } from './shell/boot.js';\n");
      write('stray/x.js', "import { $ } from '../lib/dom.js';\n");

      const found = checkTree(src, ['lib', 'pages', 'documents', 'imposition', 'shell']);
      expect(found.map((v) => `${v.file}:${v.line} ${v.specifier} (${v.why})`)).toEqual([
        'documents/open.js:4 ../shell/boot.js (imports a higher folder)',
        'documents/open.js:5 ../imposition/nup.js (imports a higher folder)',
        'documents/open.js:6 ../../outside.js (reaches outside src/)',
        'documents/open.js:7 ../nowhere/ghost.js (not a folder of include-order.txt)',
        'documents/open.test.js:2 ../imposition/nup.js (imports a higher folder)',
        'lib/dom.js:1 ../pages/entry.js (imports a higher folder)',
        'stray/x.js:1 ../lib/dom.js (the importing file is in no folder of include-order.txt)',
      ]);
    } finally {
      rmSync(src, { recursive: true, force: true });
    }
  });
});
