import { describe, expect, it } from 'vitest';
import { PRESET_TEXT, loadNUpPresetSettings, presetText } from './nup-presets.js';

const preset = (settings, extra = {}) => JSON.stringify({ format: 'tarvex-pdf-custom-nup', version: 1, name: 'a.set', settings, ...extra });

describe('preset text to dialog settings', () => {
  it('clamps the grid and zoom, and fills what is missing', () => {
    const got = loadNUpPresetSettings(preset({ cols: 80, rows: 0.5, previewZoom: 9, paperMode: 'x', keepAspect: false, drawBorder: 1 }, { version: 2 }));
    expect(got).toMatchObject({ cols: 50, rows: 5, previewZoom: 4, paperMode: 'auto', keepAspect: false, fitToPage: true, drawBorder: false, name: 'a' });
    expect(got.customSlots).toHaveLength(250);
    expect(got).not.toHaveProperty('gapX');
  });

  it('takes slots through the shared normalisation', () => {
    const got = loadNUpPresetSettings(preset({ cols: 2, rows: 1, gapX: -3, customSlots: [{ pageNo: 3, colSpan: 2 }] }));
    expect(got.customSlots).toEqual([{ pageNo: 3, rotation: 0, col: 0, row: 0, colSpan: 2, rowSpan: 1 }]);
    expect(got.gapX).toBe(-3);
  });

  it.each([
    ['not JSON', '{"format":'],
    ['another format', JSON.stringify({ format: 'tarvex-pdf-page-num', settings: {} })],
    ['no settings', JSON.stringify({ format: 'tarvex-pdf-custom-nup' })],
  ])('refuses %s', (_, text) => {
    expect(() => loadNUpPresetSettings(text)).toThrow(PRESET_TEXT.unsupported);
  });

  it('reads back what it writes', () => {
    const slots = [{ pageNo: 1, rotation: 90, col: 0, row: 0, colSpan: 1, rowSpan: 2 }];
    const text = presetText('mine', { cols: 1, rows: 2, customSlots: slots, customSlotsEven: slots, duplex: true, paperMode: 'custom', paperWidth: 300 });
    expect(JSON.parse(text).name).toBe('mine');
    expect(loadNUpPresetSettings(text)).toMatchObject({ cols: 1, rows: 2, duplex: true, paperMode: 'custom', paperWidth: 300, customSlots: slots });
  });
});
