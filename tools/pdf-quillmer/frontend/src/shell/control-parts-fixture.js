// For tests: the parts the command controls are made with (the settings area, the preview stage,
// the file opening) as recording fakes that do nothing; `parts` replaces any part or any of its
// functions, e.g. controlParts({ layout }) with a real layout.

import { vi } from 'vitest';

export function controlParts({ layout = {}, preview = {}, opening = {} } = {}) {
  return {
    layout: { bindPaneToggles: vi.fn(), bindSplitters: vi.fn(), refitToolbar: vi.fn(), onlyOpenPane: () => null, relayoutWorkspace: vi.fn(), ...layout },
    preview: {
      applyStoredViewSettings: vi.fn(),
      bindCurrentPageField: vi.fn(),
      bindPreviewListeners: vi.fn(),
      resetContinuousScroll: vi.fn(),
      previewSpacePan: vi.fn(() => false),
      previewSpacePanEnd: vi.fn(),
      previewPageKey: vi.fn(() => false),
      forgetColorMode: vi.fn(),
      ...preview,
    },
    opening: { renderRecentFilesMenu: vi.fn(), installWheelRules: vi.fn(), ...opening },
  };
}
