import { afterEach, describe, expect, it, vi } from 'vitest';

import { PREFERENCES, readJSONSetting, readPreference, readSetting, writeSetting } from './preferences.js';

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('reading rules', () => {
  // [key, stored text (null = missing), expected value]
  const cases = [
    ['pdf-merge-duplex-align', null, false],
    ['pdf-merge-duplex-align', 'true', true],
    ['pdf-merge-duplex-align', 'TRUE', false],
    ['pdf-merge-duplex-align', '1', false],
    ['pdf-merge-orient-add-mode', 'portrait-to-landscape', 'portrait-to-landscape'],
    ['pdf-merge-orient-add-mode', 'off', 'landscape-to-portrait'],
    ['pdf-merge-orient-add-mode', '{"x":1}', 'landscape-to-portrait'],
    ['pdf-merge-orient-add-dir', '270', 270],
    ['pdf-merge-orient-add-dir', '180', 90],
    ['pdf-merge-orient-add-dir', '', 90],
    ['tarvex-toolbar-visible', null, true],
    ['tarvex-toolbar-visible', '0', false],
    ['tarvex-toolbar-visible', 'False', false],
    ['tarvex-toolbar-visible', 'garbage', true],
    ['tarvex-workspace-preview-visible', '0', false],
    ['tarvex-workspace-preview-visible', 'x', true],
    ['tarvex-numbering-inspector-width', '412.6', 413],
    ['tarvex-numbering-inspector-width', '-5', 380],
    ['tarvex-book-cover-inspector-width', 'NaN', 720],
    ['pdf-merge-preview-view-mode', 'facing', 'facing'],
    ['pdf-merge-preview-view-mode', 'SPREAD', 'single'],
    ['pdf-merge-preview-continuous', 'true', true],
    ['pdf-merge-preview-continuous', 'yes', false],
    ['pdf-merge-preview-rulers', 'false', false],
    ['pdf-merge-preview-rulers', '', true],
    ['pdf-merge-center-guides', '1', true],
    ['pdf-merge-center-guide-inset', '12.345', 12.3],
    ['pdf-merge-center-guide-inset', '500', 80],
    ['pdf-merge-center-guide-inset', '-3', 0],
    ['pdf-merge-center-guide-inset', '   ', 20],
    ['pdf-merge-center-guide-inset', 'abc', 20],
    ['tarvex-page-thumb-size', '150', 144],
    ['tarvex-page-thumb-size', '9999', 240],
    ['tarvex-page-thumb-size', '[]', 120],
    ['tarvex-thumbnail-edit-preview', 'FALSE', false],
    ['tarvex-pdf-recent-files-v1', '["/a.pdf",3,"","/b.pdf","/c","/d","/e","/f"]', ['/a.pdf', '/b.pdf', '/c', '/d', '/e']],
    ['tarvex-pdf-recent-files-v1', '{"0":"/a.pdf"}', []],
    ['tarvex-pdf-recent-files-v1', '["/a.pdf"', []],
    ['tarvex-custom-nup-preset-history', '["a.set","b.txt",null]', ['a.set']],
    ['tarvex-pdf-popup-settings-v1', '[1,2]', {}],
    ['tarvex-pdf-popup-settings-v1', 'null', {}],
    ['tarvex-pdf-popup-settings-v1', '{"pageCropOverlay":{}}', { pageCropOverlay: {} }],
    ['tarvex-page-overlay-last-settings', '"text"', null],
    ['tarvex-gray-finder-tolerance', '0', 1],
    ['tarvex-gray-finder-tolerance', 'x', 8],
    ['tarvex-ai-chat-provider', 'claude', ''],
    ['pdf-merge-last-printer', '  Office  ', 'Office'],
  ];

  it.each(cases)('%s stored as %j reads %j', (key, text, expected) => {
    if (text !== null) localStorage.setItem(key, text);
    expect(readPreference(key)).toEqual(expected);
  });

  it('reads every registered key of a fresh profile as its default', () => {
    for (const [key, entry] of Object.entries(PREFERENCES)) {
      const fromDefault = entry.defaultText === null ? entry.read(null) : entry.read(entry.defaultText);
      expect(readPreference(key), key).toEqual(fromDefault);
    }
    // The workspace a first start shows.
    expect(readPreference('pdf-merge-duplex-align')).toBe(false);
    expect(readPreference('tarvex-toolbar-visible')).toBe(true);
    expect(readPreference('tarvex-workspace-organizer-visible')).toBe(true);
    expect(readPreference('tarvex-workspace-preview-visible')).toBe(true);
    expect(readPreference('pdf-merge-preview-view-mode')).toBe('single');
    expect(readPreference('pdf-merge-preview-rulers')).toBe(true);
    expect(readPreference('pdf-merge-center-guides')).toBe(false);
    expect(readPreference('pdf-merge-center-guide-inset')).toBe(20);
    expect(readPreference('tarvex-page-thumb-size')).toBe(120);
  });

  it('refuses an unregistered key', () => {
    expect(() => readPreference('tarvex-unknown')).toThrow(/unregistered/);
  });
});

describe('storage failures', () => {
  it('reads the fallback and ignores writes when the storage throws', () => {
    localStorage.setItem('pdf-merge-duplex-align', 'true');
    vi.stubGlobal('localStorage', {
      getItem() {
        throw new DOMException('denied', 'SecurityError');
      },
      setItem() {
        throw new DOMException('full', 'QuotaExceededError');
      },
    });
    expect(readSetting('pdf-merge-duplex-align', 'fallback')).toBe('fallback');
    expect(readPreference('pdf-merge-duplex-align')).toBe(false);
    expect(() => writeSetting('pdf-merge-duplex-align', true)).not.toThrow();
  });

  it('stores the text form of a value and reads the fallback for a missing key', () => {
    writeSetting('tarvex-page-thumb-size', 168);
    expect(localStorage.getItem('tarvex-page-thumb-size')).toBe('168');
    expect(readSetting('missing-key')).toBe('');
    expect(readJSONSetting('missing-key', Array.isArray, 'none')).toBe('none');
  });
});
