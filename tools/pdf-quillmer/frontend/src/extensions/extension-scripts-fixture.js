// For tests: the text of an official extension script, and its manifest, as the program carries
// them (the tests run in the page's folder, beside the program's extension folders).

import { readFileSync } from 'node:fs';
import path from 'node:path';

const PROGRAM_DIR = path.resolve(process.cwd(), '..');

const fileOf = (kind, id, ext) =>
  path.join(PROGRAM_DIR, kind === 'feature' ? 'features' : 'plugins', id, `${kind === 'feature' ? 'feature' : 'plugin'}.${ext}`);

export const officialScript = (kind, id) => readFileSync(fileOf(kind, id, 'js'), 'utf8');
export const officialManifest = (kind, id) => JSON.parse(readFileSync(fileOf(kind, id, 'json'), 'utf8'));
