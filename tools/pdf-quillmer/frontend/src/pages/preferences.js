// The preference store: the web view's local storage, texts under fixed keys. Every key the page
// uses is listed in PREFERENCES with the rule that turns its stored text into a value; a missing,
// corrupt or foreign text always reads as the key's default, so a damaged profile can never stop
// the workspace from starting. Storage that throws (disabled, full) reads as missing and ignores
// writes.

// The stored text, or `fallback` when the key is missing or the storage cannot be read.
export function readSetting(key, fallback = '') {
  try {
    const value = globalThis.localStorage.getItem(key);
    return value === null ? fallback : value;
  } catch {
    return fallback;
  }
}

// Stores the value's text; storage errors are ignored (the page keeps its in-memory state).
export function writeSetting(key, value) {
  try {
    globalThis.localStorage.setItem(key, String(value));
  } catch {
    // Full or disabled storage: the preference simply does not survive a restart.
  }
}

export function removeSetting(key) {
  try {
    globalThis.localStorage.removeItem(key);
  } catch {
    // Same as writeSetting.
  }
}

export function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The parsed JSON value when it parses and `accept` takes it, else `fallback`.
export function readJSONSetting(key, accept, fallback) {
  const text = readSetting(key, null);
  if (text === null) return fallback;
  try {
    const value = JSON.parse(text);
    return accept(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

export function writeJSONSetting(key, value) {
  writeSetting(key, JSON.stringify(value));
}

// ---- Reading rules (stored text or null → value) ----

// A number typed by a person or written by an older version; blank texts are no number.
function numberOf(text) {
  if (text === null || text.trim() === '') return Number.NaN;
  return Number(text);
}

const onlyTrue = (text) => text === 'true';
const oneOrTrue = (text) => text === '1' || text === 'true';
const offOnZeroOrFalse = (text) => !(text === '0' || text === 'false');
const offOnZeroOrFalseAnyCase = (text) => text === null || !['0', 'false'].includes(text.toLowerCase());
const openUnlessZero = (text) => text !== '0';

const choice = (values, fallback) => (text) => (values.includes(text) ? text : fallback);

export const ORIENT_MODES = ['landscape-to-portrait', 'portrait-to-landscape'];
const orientMode = choice(ORIENT_MODES, 'landscape-to-portrait');
const orientDirection = (text) => (numberOf(text) === 270 ? 270 : 90);

const pixels = (fallback) => (text) => {
  const n = numberOf(text);
  return Number.isFinite(n) && n > 0 ? Math.round(n) : fallback;
};

export const THUMB_SIZES = [120, 144, 168, 204, 240];
function thumbSize(text) {
  const n = numberOf(text);
  if (!Number.isFinite(n)) return THUMB_SIZES[0];
  return THUMB_SIZES.reduce((best, size) => (Math.abs(size - n) < Math.abs(best - n) ? size : best));
}

function guideInset(text) {
  const n = numberOf(text);
  if (!Number.isFinite(n)) return 20;
  return Math.round(Math.min(80, Math.max(0, n)) * 10) / 10;
}

function grayTolerance(text) {
  const n = numberOf(text);
  return Number.isFinite(n) ? Math.round(Math.min(20, Math.max(1, n))) : 8;
}

const json =
  (accept, fallback, tidy = (v) => v) =>
  (text) => {
    if (text === null) return fallback;
    try {
      const value = JSON.parse(text);
      return accept(value) ? tidy(value) : fallback;
    } catch {
      return fallback;
    }
  };

const textList = (limit, keep) => json(Array.isArray, [], (list) => list.filter((v) => typeof v === 'string' && keep(v)).slice(0, limit));

// key → {defaultText, owner, read}. `read` receives the stored text (null when missing) and never
// throws. The owners are the parts of the page that write the key.
export const PREFERENCES = Object.freeze({
  'pdf-merge-duplex-align': { defaultText: 'false', owner: 'preferences', read: onlyTrue },
  'pdf-merge-page-rotate-enabled': { defaultText: 'false', owner: 'preferences', read: onlyTrue },
  'pdf-merge-orient-add-mode': { defaultText: 'landscape-to-portrait', owner: 'preferences', read: orientMode },
  'pdf-merge-orient-add-dir': { defaultText: '90', owner: 'preferences', read: orientDirection },
  // Older form of the add-time rotation, read only while the current key is unset.
  'pdf-merge-landscape-rotate': { defaultText: null, owner: 'preferences', read: onlyTrue },
  'pdf-merge-portrait-rotate': { defaultText: null, owner: 'preferences', read: onlyTrue },
  'tarvex-pdf-popup-settings-v1': { defaultText: '{}', owner: 'preferences', read: json(isPlainObject, {}) },
  'tarvex-toolbar-visible': { defaultText: '1', owner: 'toolbar', read: offOnZeroOrFalseAnyCase },
  'tarvex-workspace-organizer-visible': { defaultText: '1', owner: 'layout', read: openUnlessZero },
  'tarvex-workspace-preview-visible': { defaultText: '1', owner: 'layout', read: openUnlessZero },
  'tarvex-numbering-inspector-width': { defaultText: '380', owner: 'layout', read: pixels(380) },
  'tarvex-book-cover-inspector-width': { defaultText: '720', owner: 'layout', read: pixels(720) },
  'pdf-merge-orient-fit-mode': { defaultText: 'landscape-to-portrait', owner: 'page edits', read: orientMode },
  'pdf-merge-orient-fit-dir': { defaultText: '90', owner: 'page edits', read: orientDirection },
  'pdf-merge-preview-view-mode': {
    defaultText: 'single',
    owner: 'preview',
    read: choice(['single', 'spread', 'facing'], 'single'),
  },
  'pdf-merge-preview-continuous': { defaultText: '0', owner: 'preview', read: oneOrTrue },
  'pdf-merge-preview-rulers': { defaultText: '1', owner: 'preview', read: offOnZeroOrFalse },
  'pdf-merge-center-guides': { defaultText: '0', owner: 'preview', read: oneOrTrue },
  'pdf-merge-center-guide-inset': { defaultText: '20', owner: 'preview', read: guideInset },
  'pdf-merge-preview-selection-highlight': { defaultText: '1', owner: 'preview', read: offOnZeroOrFalse },
  'tarvex-page-thumb-size': { defaultText: '120', owner: 'thumbnail grid', read: thumbSize },
  'tarvex-thumbnail-edit-preview': { defaultText: '1', owner: 'thumbnail grid', read: offOnZeroOrFalseAnyCase },
  'tarvex-pdf-recent-files-v1': { defaultText: '[]', owner: 'opening', read: textList(5, (p) => p !== '') },
  'pdf-merge-last-printer': { defaultText: '', owner: 'printing', read: (t) => (t ?? '').trim() },
  'tarvex-page-overlay-last-settings': { defaultText: null, owner: 'overlay', read: json(isPlainObject, null) },
  'tarvex-custom-nup-preset-history': {
    defaultText: '[]',
    owner: 'n-up',
    read: textList(30, (name) => name.endsWith('.set')),
  },
  'tarvex-gray-finder-near-gray': { defaultText: '0', owner: 'gray finder', read: (t) => t === '1' },
  'tarvex-gray-finder-tolerance': { defaultText: '8', owner: 'gray finder', read: grayTolerance },
  'tarvex-ai-chat-provider': { defaultText: null, owner: 'assistant', read: choice(['openai', 'gemini'], '') },
});

// Extension settings live under this prefix followed by "plugin:" or "feature:" and the id.
export const BUNDLE_SETTINGS_PREFIX = 'tarvex-bundle-settings:';

export function bundleSettingsKey(kind, id) {
  return `${BUNDLE_SETTINGS_PREFIX}${kind}:${id}`;
}

// The value of a registered key by its reading rule. An unknown key is a programming error.
export function readPreference(key) {
  const entry = PREFERENCES[key];
  if (!entry) throw new Error(`unregistered preference key: ${key}`);
  return entry.read(readSetting(key, null));
}
