// For tests: puts the page's markup into the test document (the frame of index.html and every
// dialog, mounted as the boot mounts them), so that the modules are checked against the ids and
// texts the real page has.

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { mountDialogs } from './boot-markup.js';

const INDEX_HTML = readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), '../../index.html'), 'utf8');

// The frame of index.html alone, without the dialogs.
export function loadFrameMarkup() {
  const body = INDEX_HTML.slice(INDEX_HTML.indexOf('<body>') + '<body>'.length, INDEX_HTML.indexOf('</body>'));
  // The page's module script is not run in tests.
  document.body.innerHTML = body.replace(/<script[\s\S]*?<\/script>/g, '');
}

export function loadWorkspaceMarkup() {
  loadFrameMarkup();
  mountDialogs(document);
}
