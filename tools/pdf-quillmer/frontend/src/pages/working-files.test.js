import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { describe, expect, test } from 'vitest';

import { cleanupCandidates, isWorkingFilePath, pathsInUse } from './working-files.js';

const CASES_FILE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../../../testing/cases/working_file_names.json');
const { cases } = JSON.parse(readFileSync(CASES_FILE, 'utf8'));

describe('the working-file name rule shared with the back end', () => {
  test.each(cases)('$path → $working', ({ path: p, working }) => {
    expect(isWorkingFilePath(p)).toBe(working);
  });
});

describe('files in use when a tab closes', () => {
  const w = (name) => `/tmp/tarvex-0/pdf-merge-${name}.pdf`;
  const tab = (items, { saved = null, undo = [] } = {}) => ({
    items: items.map((filePath) => ({ filePath, originalFilePath: '/docs/src.pdf' })),
    savedOutput: saved ? { path: saved } : null,
    editUndoStack: undo.map((files) => ({ items: files.map((filePath) => ({ filePath })) })),
  });

  test('remaining tabs, their saved outputs and undo steps, and the clipboard are all in use', () => {
    const remaining = [tab([w('shown')], { saved: '/docs/out.pdf', undo: [[w('undo-only')]] })];
    const clipboard = [{ filePath: w('clip') }];
    const inUse = pathsInUse(remaining, clipboard);
    expect([...inUse].sort()).toEqual(['/docs/out.pdf', '/docs/src.pdf', w('clip'), w('shown'), w('undo-only')].sort());
  });

  test('the closed tab offers its own working files, undo steps included, except those still in use', () => {
    const closed = tab([w('shown'), w('mine'), '/docs/user.pdf'], { saved: w('saved'), undo: [[w('old'), w('clip')]] });
    const inUse = pathsInUse([tab([w('shown')])], [{ filePath: w('clip') }]);
    expect(cleanupCandidates(closed, inUse).sort()).toEqual([w('mine'), w('old'), w('saved')].sort());
  });
});
