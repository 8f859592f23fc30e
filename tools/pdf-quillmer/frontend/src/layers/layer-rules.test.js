import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { describe, expect, it } from 'vitest';

import {
  formatComponent,
  groupTargetsByFile,
  layerRowIndentPx,
  layerRowLabel,
  nextLayerName,
  normComponent,
  objectLayerOptions,
  paintsHint,
  popupPosition,
  shortFileName,
  targetOptions,
  typedColorKey,
} from './layer-rules.js';

const CASES_FILE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../../../testing/cases/color_keys.json');
const CASES = JSON.parse(readFileSync(CASES_FILE, 'utf8'));

describe('colour keys shared with the back end', () => {
  it('rounds and prints components as the back end does', () => {
    expect(CASES.components.length).toBeGreaterThan(0);
    for (const c of CASES.components) {
      expect(normComponent(c.value), JSON.stringify(c)).toBe(c.norm);
      expect(formatComponent(c.value), JSON.stringify(c)).toBe(c.text);
    }
    expect(formatComponent(Number.NaN)).toBe('0');
    expect(formatComponent(-Infinity)).toBe('0');
  });

  it('makes the typed fields into the keys the back end reads back as those values', () => {
    expect(CASES.typed.length).toBeGreaterThan(0);
    for (const c of CASES.typed) {
      const made = typedColorKey(c.space, c.fields);
      if (c.error) expect(made, JSON.stringify(c)).toEqual({ error: c.error });
      else expect(made, JSON.stringify(c)).toEqual({ key: c.key });
    }
  });

  it('refuses a field list that does not fit the space', () => {
    expect(typedColorKey('cmyk', ['0', '0', '0'])).toEqual({ error: 'CMYK는 0~100으로 입력하세요.' });
  });
});

describe('grouping paint-move targets by file', () => {
  const entry = (filePath, pageNo, extra = {}) => ({ item: { filePath, pageNo, ...extra } });

  it('keeps files in the order met with their distinct page numbers', () => {
    const targets = [
      entry('/b.pdf', 3),
      entry('/a.pdf', 1),
      entry('/b.pdf', 1),
      entry('/b.pdf', 3),
      entry('/a.pdf', undefined),
      entry('', 2),
      entry('/c.pdf', 2, { isBlank: true }),
    ];
    expect(groupTargetsByFile(targets)).toEqual([
      { file: '/b.pdf', pageNos: [3, 1] },
      { file: '/a.pdf', pageNos: [1] },
    ]);
  });
});

describe('layer rows', () => {
  it('indents by depth up to eight levels', () => {
    expect([0, 1, 8, 12, -3, undefined].map(layerRowIndentPx)).toEqual([6, 20, 118, 118, 6, 6]);
  });

  it('labels headers and unnamed layers', () => {
    expect(layerRowLabel({ header: true, name: '' })).toBe('그룹');
    expect(layerRowLabel({ id: '12:1', name: '' })).toBe('레이어 12:1');
    expect(layerRowLabel({ id: '5', name: 'Cut' })).toBe('Cut');
  });

  it('names an added layer one past the layers listed, headers not counted', () => {
    const rows = [
      { header: true, name: 'G' },
      { id: '1', name: 'A' },
      { id: '2', name: 'B' },
      { id: '3', name: 'C' },
    ];
    expect(nextLayerName(rows)).toBe('레이어 4');
    expect(nextLayerName([])).toBe('레이어 1');
  });

  it('offers the layers as targets, or asks for one first', () => {
    expect(
      targetOptions([
        { header: true, name: 'G' },
        { id: '4', name: '' },
        { id: '5', name: 'Cut' },
      ]),
    ).toEqual([
      { value: '', text: '레이어 4' },
      { value: 'Cut', text: 'Cut' },
    ]);
    expect(targetOptions([])).toEqual([{ value: '', text: '레이어를 먼저 추가하세요' }]);
  });

  it('shortens a path after either slash', () => {
    expect(shortFileName('/tmp/x/a.pdf')).toBe('a.pdf');
    expect(shortFileName('C:\\docs\\b.pdf')).toBe('b.pdf');
    expect(shortFileName('/tmp/')).toBe('현재 PDF');
  });
});

describe('pop-up placement', () => {
  const place = (left, bottom, size, win) =>
    popupPosition({ button: { left, bottom }, width: size[0], height: size[1], windowWidth: win[0], windowHeight: win[1] });

  it.each([
    ['under the button', 100, 40, [280, 200], [1000, 800], { left: 100, top: 46 }],
    ['pulled in from the right edge', 900, 40, [280, 200], [1000, 800], { left: 712, top: 46 }],
    ['280 px wide when it has no width yet', 900, 40, [0, 0], [1000, 800], { left: 712, top: 46 }],
    ['never left of the margin', 2, 40, [280, 200], [200, 800], { left: 8, top: 46 }],
    ['lifted to fit the window height', 100, 700, [280, 200], [1000, 800], { left: 100, top: 592 }],
    ['at the top margin when taller than the window', 100, 700, [280, 900], [1000, 800], { left: 100, top: 8 }],
  ])('%s', (_, left, bottom, size, win, want) => {
    expect(place(left, bottom, size, win)).toEqual(want);
  });
});

describe('texts', () => {
  it('describes one or several read colours', () => {
    expect(paintsHint([])).toContain('색 값을 직접 입력할 수도 있습니다.');
    expect(paintsHint([{ key: 'looks:1,0,0', label: 'RGB 255, 0, 0' }])).toBe('선택한 개체 색: RGB 255, 0, 0. 이 색과 같아 보이는 개체를 옮깁니다.');
    expect(
      paintsHint([
        { key: 'looks:1,0,0', label: '' },
        { key: 'looks:0,0,0', label: 'RGB 0, 0, 0' },
      ]),
    ).toBe('선택한 개체에서 2색: looks:1,0,0, RGB 0, 0, 0. 이 색과 같아 보이는 개체를 옮깁니다.');
  });
});

describe('object layer options', () => {
  const layers = [
    { header: true, name: 'Group' },
    { id: '4', name: 'Cut' },
    { id: '5', name: 'Print' },
    { id: '6', name: '' },
  ];

  it.each([
    ['the current layer', { name: 'Print', known: true, mixed: false }, 'Print', ['', 'Cut', 'Print']],
    ['no layer when unknown', { name: 'Print', known: false, mixed: false }, '', ['', 'Cut', 'Print']],
    ['no layer for a name not offered', { name: 'Gone', known: true, mixed: false }, '', ['', 'Cut', 'Print']],
    ['"여러 레이어" first when mixed', { name: '', known: true, mixed: true }, '__mixed__', ['__mixed__', '', 'Cut', 'Print']],
  ])('chooses %s', (_, current, chosen, values) => {
    const made = objectLayerOptions(layers, current);
    expect(made.chosen).toBe(chosen);
    expect(made.options.map((o) => o.value)).toEqual(values);
    expect(made.hasLayers).toBe(true);
  });

  it('has no layers to offer for headers and unnamed rows alone', () => {
    expect(
      objectLayerOptions(
        [
          { header: true, name: 'G' },
          { id: '6', name: '' },
        ],
        { mixed: true },
      ).hasLayers,
    ).toBe(false);
  });
});
