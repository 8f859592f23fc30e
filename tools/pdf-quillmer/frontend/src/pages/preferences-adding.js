// Preferences that adding files asks: duplex align (a blank page after every file that ends on
// an odd page) and the add-time rotation. Each has its controls — the toolbar's "짝 맞춤" and the
// file-order dialog's boxes — and a stored value; the controls, when present, are the truth,
// and every change is stored at once so the choice survives a restart.

import { $, isOpen } from '../lib/dom.js';
import { ORIENT_MODES, PREFERENCES, readPreference, readSetting, writeSetting } from './preferences.js';

const DUPLEX_KEY = 'pdf-merge-duplex-align';
const ROTATE_ENABLED_KEY = 'pdf-merge-page-rotate-enabled';
const ROTATE_MODE_KEY = 'pdf-merge-orient-add-mode';
const ROTATE_DIR_KEY = 'pdf-merge-orient-add-dir';
const LEGACY_LANDSCAPE_KEY = 'pdf-merge-landscape-rotate';
const LEGACY_PORTRAIT_KEY = 'pdf-merge-portrait-rotate';

const DUPLEX_BOX_IDS = ['chkDuplexAlign', 'chkDuplexAlignOrder'];
const ROTATE_BOX_ID = 'chkOrientRotateOrder';
const ROTATE_MODE_ID = 'selOrientRotateModeOrder';
const ROTATE_DIR_ID = 'selOrientRotateDirOrder';

// The file-order dialog recounts its pages (blank pages included) when duplex align changes
// while it is open; it registers that here once it exists.
let refreshOpenFileOrder = null;

export function configureAddingPreferences({ refreshFileOrderCounts = null } = {}) {
  refreshOpenFileOrder = refreshFileOrderCounts;
}

function duplexBoxes() {
  return DUPLEX_BOX_IDS.map((id) => $(id)).filter(Boolean);
}

export function isDuplexAlign() {
  const boxes = duplexBoxes();
  if (boxes.length === 0) return readPreference(DUPLEX_KEY);
  return boxes.some((box) => box.checked);
}

export function setDuplexAlign(on, changedId = null) {
  const value = Boolean(on);
  for (const box of duplexBoxes()) {
    if (box.id !== changedId) box.checked = value;
  }
  writeSetting(DUPLEX_KEY, value ? 'true' : 'false');
  if (isOpen('fileOrderOverlay')) refreshOpenFileOrder?.();
}

// ---- Add-time rotation ----

export function rotateOnAddEnabled() {
  const box = $(ROTATE_BOX_ID);
  return box ? box.checked : readPreference(ROTATE_ENABLED_KEY);
}

export function rotateOnAddMode() {
  const select = $(ROTATE_MODE_ID);
  const text = select ? select.value : readSetting(ROTATE_MODE_KEY, null);
  return PREFERENCES[ROTATE_MODE_KEY].read(text);
}

export function rotateOnAddDirection() {
  const select = $(ROTATE_DIR_ID);
  const text = select ? select.value : readSetting(ROTATE_DIR_KEY, null);
  return PREFERENCES[ROTATE_DIR_KEY].read(text);
}

// The effective mode that adding files applies: "off", or which pages it turns.
export function rotateOnAdd() {
  return rotateOnAddEnabled() ? rotateOnAddMode() : 'off';
}

function syncRotateControls(enabled, mode, direction) {
  const box = $(ROTATE_BOX_ID);
  const modeSelect = $(ROTATE_MODE_ID);
  const dirSelect = $(ROTATE_DIR_ID);
  if (box) box.checked = enabled;
  if (modeSelect) {
    modeSelect.value = mode;
    modeSelect.disabled = !enabled;
  }
  if (dirSelect) {
    dirSelect.value = String(direction);
    dirSelect.disabled = !enabled;
  }
}

export function setRotateOnAddEnabled(on) {
  const enabled = Boolean(on);
  writeSetting(ROTATE_ENABLED_KEY, enabled ? 'true' : 'false');
  syncRotateControls(enabled, rotateOnAddMode(), rotateOnAddDirection());
}

export function setRotateOnAddMode(mode) {
  const value = PREFERENCES[ROTATE_MODE_KEY].read(mode);
  writeSetting(ROTATE_MODE_KEY, value);
  syncRotateControls(rotateOnAddEnabled(), value, rotateOnAddDirection());
}

export function setRotateOnAddDirection(degrees) {
  const value = PREFERENCES[ROTATE_DIR_KEY].read(String(degrees));
  writeSetting(ROTATE_DIR_KEY, String(value));
  syncRotateControls(rotateOnAddEnabled(), rotateOnAddMode(), value);
}

// The stored add-time rotation, taking over the older pair of flags when the current key was
// never written.
export function storedRotateOnAdd() {
  const storedMode = readSetting(ROTATE_MODE_KEY, null);
  if (readSetting(ROTATE_ENABLED_KEY, null) !== null) {
    return {
      enabled: readPreference(ROTATE_ENABLED_KEY),
      mode: readPreference(ROTATE_MODE_KEY),
      direction: readPreference(ROTATE_DIR_KEY),
    };
  }
  const landscape = readPreference(LEGACY_LANDSCAPE_KEY);
  const portrait = readPreference(LEGACY_PORTRAIT_KEY);
  // A mode that is missing, "off" or unreadable says nothing; the older flags decide.
  let mode = storedMode;
  if (!ORIENT_MODES.includes(storedMode)) {
    mode = landscape ? ORIENT_MODES[0] : portrait ? ORIENT_MODES[1] : ORIENT_MODES[0];
  }
  return { enabled: landscape || portrait, mode, direction: readPreference(ROTATE_DIR_KEY) };
}

// Wiring time: the stored values go into the controls (older flags migrated to the current
// keys), and every control change is stored.
export function wireAddingPreferences() {
  const duplex = readPreference(DUPLEX_KEY);
  for (const box of duplexBoxes()) {
    box.checked = duplex;
    box.addEventListener('change', () => setDuplexAlign(box.checked, box.id));
  }

  const { enabled, mode, direction } = storedRotateOnAdd();
  writeSetting(ROTATE_ENABLED_KEY, enabled ? 'true' : 'false');
  writeSetting(ROTATE_MODE_KEY, mode);
  writeSetting(ROTATE_DIR_KEY, String(direction));
  syncRotateControls(enabled, mode, direction);

  $(ROTATE_BOX_ID)?.addEventListener('change', (event) => setRotateOnAddEnabled(event.target.checked));
  $(ROTATE_MODE_ID)?.addEventListener('change', (event) => setRotateOnAddMode(event.target.value));
  $(ROTATE_DIR_ID)?.addEventListener('change', (event) => setRotateOnAddDirection(event.target.value));
}
