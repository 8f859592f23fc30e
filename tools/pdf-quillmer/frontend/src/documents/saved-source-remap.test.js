import { describe, expect, it } from 'vitest';

import { pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { remapAfterOverwrite } from './saved-source-remap.js';

const FILE = '/docs/a.pdf';
const of = (id, pageNo, extra = {}) => pageEntry(id, { filePath: FILE, originalFilePath: FILE, pageNo, ...extra });

describe('a save that wrote over a file the page reads from', () => {
  it('turns the saved tab into the saved file’s pages and lets other references follow their page', () => {
    // The file had pages 1-3; the tab saved 3 turned, 1, a blank page and 2 as it was.
    const session = {
      items: [
        of('x', 3, { rotation: 90, widthMM: 100, heightMM: 200, cropLeft: 0, cropBottom: 0, cropRight: 0.5, cropTop: 1 }),
        of('y', 1, { grayscale: true }),
        pageEntry('z', { isBlank: true, filePath: '', pageNo: 0, widthMM: 210, heightMM: 297 }),
        of('w', 2),
      ],
    };
    // Another tab and an undo step still name the old pages 1, 2 and 3.
    const otherTab = [of('o1', 2, { rotation: 180 }), of('o2', 1), pageEntry('elsewhere', { pageNo: 1 })];
    const undoStep = [of('u1', 3)];
    const { remapped, lost } = remapAfterOverwrite(session, FILE, [otherTab, undoStep]);

    expect(remapped).toBe(true);
    expect(session.items.map((e) => [e.id, e.filePath, e.pageNo, e.rotation, e.grayscale, e.isBlank])).toEqual([
      ['x', FILE, 1, 0, false, false],
      ['y', FILE, 2, 0, false, false],
      ['z', FILE, 3, 0, false, false],
      ['w', FILE, 4, 0, false, false],
    ]);
    // The saved page of x: turned a quarter, then cut to its left half.
    expect(session.items[0]).toMatchObject({ widthMM: 100, heightMM: 100, scaleX: 1, scaleY: 1 });
    expect(session.items[0].cropRight).toBeUndefined();
    // Only page 2 went over untouched (now page 4); it keeps its own edits elsewhere.
    expect(otherTab.map((e) => [e.id, e.pageNo, e.rotation])).toEqual([
      ['o1', 4, 180],
      ['o2', 1, 0],
      ['elsewhere', 1, 0],
    ]);
    expect(undoStep[0].pageNo).toBe(3);
    // Old page 1 (saved gray) and page 3 (saved turned) have no counterpart in the new file.
    expect(lost).toBe(2);
  });

  it('changes nothing when the saved file was none of the tab’s pages', () => {
    const session = { items: [of('x', 2, { rotation: 90 })] };
    const before = structuredClone(session.items);
    expect(remapAfterOverwrite(session, '/out/new.pdf', [])).toEqual({ remapped: false, lost: 0 });
    expect(session.items).toEqual(before);
  });
});
