import { describe, expect, it } from 'vitest';

import { clampInspectorWidth, inspectorWidthLimits } from './inspector-rules.js';
import { minimumWidths, minimumWindowSize, settingsWidth, splitSettingsAllowance, windowNeedsCentring } from './workspace-layout-rules.js';

describe('pane minimum widths', () => {
  // [case, window width, split, thumbnail size, list minimum, preview minimum]
  const CASES = [
    ['single, wide, small thumbnails: the 168 floor', 1300, false, 80, 168, 240],
    ['single, wide, large thumbnails: T = 240 + 48', 1300, false, 240, 288, 240],
    ['single, narrow at 1099 px', 1099, false, 60, 128, 180],
    ['single, 1100 px is already wide', 1100, false, 60, 168, 240],
    ['single, narrow, large thumbnails', 1000, false, 204, 252, 180],
    ['split, wide: the 150 floor', 1300, true, 60, 150, 170],
    ['split, wide, thumbnails 120: T = 168', 1300, true, 120, 168, 170],
    ['split, narrow', 1000, true, 60, 128, 140],
    ['a thumbnail size below 80 counts as 80', 1000, true, 10, 128, 140],
  ];
  it.each(CASES)('%s', (_name, windowWidth, split, thumbnailSize, organizer, preview) => {
    expect(minimumWidths({ windowWidth, split, thumbnailSize })).toEqual({ organizer, preview });
  });
});

describe('settings area share and split allowance', () => {
  it('is the rail while collapsed and the panel plus its splitter while expanded', () => {
    expect(settingsWidth({ expanded: false, panelWidth: 500 })).toBe(38);
    expect(settingsWidth({ expanded: true, panelWidth: 400, lastWidth: 300 })).toBe(408);
    expect(settingsWidth({ expanded: true, panelWidth: 0, lastWidth: 300 })).toBe(308);
    expect(settingsWidth({ expanded: true })).toBe(328);
  });

  it('gives the split stage at most its width beyond 800 px', () => {
    const base = { split: true, expanded: true, panelWidth: 400, wide: false };
    expect(splitSettingsAllowance({ ...base, stageWidth: 1600 })).toBe(408);
    expect(splitSettingsAllowance({ ...base, stageWidth: 1000 })).toBe(200);
    expect(splitSettingsAllowance({ ...base, stageWidth: 700 })).toBe(0);
    expect(splitSettingsAllowance({ ...base, panelWidth: 900, stageWidth: 3000 })).toBe(568);
    expect(splitSettingsAllowance({ ...base, panelWidth: 900, wide: true, stageWidth: 3000 })).toBe(908);
    expect(splitSettingsAllowance({ ...base, split: false, stageWidth: 3000 })).toBe(0);
    expect(splitSettingsAllowance({ ...base, expanded: false, stageWidth: 3000 })).toBe(0);
  });
});

describe('inspector width limits', () => {
  // [case, input, width asked, width given]
  const CASES = [
    ['wide panel, 1000 px window, roomy: capped at 72 %', { mode: 'wide', workspaceWidth: 1000, organizerWidth: 60, windowWidth: 1000 }, 900, 720],
    ['wide panel, 1000 px window, roomy: at least 560', { mode: 'wide', workspaceWidth: 1000, organizerWidth: 60, windowWidth: 1000 }, 100, 560],
    ['wide panel, 1000 px window, room 636', { mode: 'wide', workspaceWidth: 1000, organizerWidth: 168, windowWidth: 1000 }, 720, 636],
    ['wide panel without room: the room wins over 560', { mode: 'wide', workspaceWidth: 1000, organizerWidth: 360, windowWidth: 1000 }, 720, 444],
    ['standard panel: at most 560', { mode: 'standard', workspaceWidth: 1600, organizerWidth: 360, windowWidth: 1600, previewMinimum: 240 }, 900, 560],
    ['standard panel: at most half the window', { mode: 'standard', workspaceWidth: 1000, organizerWidth: 100, windowWidth: 1000 }, 900, 500],
    [
      'split view counts 120 px for the list',
      { mode: 'standard', workspaceWidth: 800, organizerWidth: 500, split: true, windowWidth: 1600, previewMinimum: 140 },
      900,
      524,
    ],
    ['the room never drops below 280', { mode: 'standard', workspaceWidth: 400, organizerWidth: 360, windowWidth: 400 }, 100, 280],
    ['an unset list width counts as 360', { mode: 'standard', workspaceWidth: 1000, organizerWidth: 0, windowWidth: 1000 }, 900, 444],
  ];
  it.each(CASES)('%s', (_name, input, asked, given) => {
    const limits = inspectorWidthLimits({ previewMinimum: 180, split: false, ...input });
    expect(clampInspectorWidth(asked, limits)).toBe(given);
  });
});

describe('window minimum size', () => {
  const CASES = [
    ['device pixel ratio 2', { devicePixelRatio: 2, availWidth: 1920, availHeight: 1080 }, { width: 480, height: 270 }],
    ['ratio 1', { devicePixelRatio: 1, availWidth: 1920, availHeight: 1080 }, { width: 960, height: 540 }],
    ['ratios below 1 count as 1', { devicePixelRatio: 0.5, availWidth: 1920, availHeight: 1080 }, { width: 960, height: 540 }],
    ['ratio 1.25 rounds', { devicePixelRatio: 1.25, availWidth: 1920, availHeight: 1080 }, { width: 768, height: 432 }],
    ['a small screen caps it', { devicePixelRatio: 1, availWidth: 800, availHeight: 500 }, { width: 800, height: 500 }],
    ['an unknown screen reads as 1920 × 1080', { devicePixelRatio: 1 }, { width: 960, height: 540 }],
  ];
  it.each(CASES)('%s', (_name, input, expected) => {
    expect(minimumWindowSize(input)).toEqual(expected);
  });

  it('asks for centring only when the window sticks out or is too small', () => {
    const screen = { left: 0, top: 0, width: 1920, height: 1040 };
    const minimum = { width: 960, height: 540 };
    const at = (x, y, width, height) => windowNeedsCentring({ window: { x, y, width, height }, screen, minimum });
    expect(at(100, 100, 1200, 800)).toBe(false);
    expect(at(-20, 100, 1200, 800)).toBe(true);
    expect(at(800, 100, 1200, 800)).toBe(true);
    expect(at(100, 100, 900, 800)).toBe(true);
  });
});
