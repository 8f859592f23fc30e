import { describe, expect, it } from 'vitest';

import { extensionOf, isSupportedInputPath, namedFilesSuffix, sortPathsByFileName, uniquePaths } from './input-paths.js';

describe('sortPathsByFileName', () => {
  const CASES = [
    { name: 'digit runs by value', in: ['/d/file10.pdf', '/d/file2.pdf', '/d/file1.pdf'], out: ['/d/file1.pdf', '/d/file2.pdf', '/d/file10.pdf'] },
    { name: 'a1, a2, a10', in: ['a2.pdf', 'a10.pdf', 'a1.pdf'], out: ['a1.pdf', 'a2.pdf', 'a10.pdf'] },
    { name: 'letter case does not count', in: ['B.pdf', 'a.pdf', 'C.pdf'], out: ['a.pdf', 'B.pdf', 'C.pdf'] },
    {
      name: 'Korean names, with numbers',
      in: ['/x/보고서10.pdf', '/x/다람쥐.pdf', '/x/보고서2.pdf', '/x/가나.pdf'],
      out: ['/x/가나.pdf', '/x/다람쥐.pdf', '/x/보고서2.pdf', '/x/보고서10.pdf'],
    },
    {
      // "a  3" sorts as "a 3": after "a 2", before "a 10".
      name: 'a run of spaces counts as one space',
      in: ['/p/a 10.pdf', '/p/a  3.pdf', '/p/a 2.pdf'],
      out: ['/p/a 2.pdf', '/p/a  3.pdf', '/p/a 10.pdf'],
    },
    {
      name: 'same names in two folders: by name first, by path only between equal names',
      in: ['/b/2.pdf', '/a/10.pdf', '/a/2.pdf', '/b/1.pdf'],
      out: ['/b/1.pdf', '/a/2.pdf', '/b/2.pdf', '/a/10.pdf'],
    },
    { name: 'Windows separators', in: ['C:\\z\\p3.pdf', 'C:\\a\\p12.pdf'], out: ['C:\\z\\p3.pdf', 'C:\\a\\p12.pdf'] },
  ];
  for (const c of CASES) {
    it(c.name, () => {
      expect(sortPathsByFileName(c.in)).toEqual(c.out);
      expect(sortPathsByFileName(c.in, true)).toEqual([...c.out].reverse());
    });
  }

  it('sorts by the display path and leaves its input alone', () => {
    const shown = new Map([
      ['/tmp/w1.pdf', '/img/scan10.png'],
      ['/tmp/w2.pdf', '/img/scan9.png'],
    ]);
    const input = ['/tmp/w1.pdf', '/tmp/w2.pdf'];
    expect(sortPathsByFileName(input, false, (p) => shown.get(p))).toEqual(['/tmp/w2.pdf', '/tmp/w1.pdf']);
    expect(input).toEqual(['/tmp/w1.pdf', '/tmp/w2.pdf']);
  });
});

describe('accepted input paths', () => {
  it.each([
    [' /a/Scan.JPG ', '.jpg', true],
    ['/a/book.Pdf', '.pdf', true],
    ['/a/x.webp', '.webp', true],
    ['/a/letter.docx', '.docx', false],
    ['/folder.png/readme', '', false],
    ['/a/noext', '', false],
  ])('%s', (path, ext, supported) => {
    expect(extensionOf(path)).toBe(ext);
    expect(isSupportedInputPath(path)).toBe(supported);
  });

  it('trims, drops empty and repeated paths, keeping the first', () => {
    expect(uniquePaths([' /a.pdf', '', '/b.pdf', '/a.pdf ', '  '])).toEqual(['/a.pdf', '/b.pdf']);
  });

  it('names at most five files, by base name', () => {
    expect(namedFilesSuffix(['/1.doc', '/2.doc', '/3.doc', '/4.doc', '/5.doc', '/6.doc'])).toBe('\n(1.doc, 2.doc, 3.doc, 4.doc, 5.doc)');
    expect(namedFilesSuffix([])).toBe('');
  });
});
