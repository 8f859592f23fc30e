// The extensions' remembered settings: one JSON object per extension in local storage, under
// "tarvex-bundle-settings:" followed by its settings key ("plugin:<id>", "feature:<id>").
// Whatever is stored there that is not an object reads as no settings; storage failures are
// ignored (the settings simply do not survive).
//
// While an extension's settings are being reset, its key is in the store's reset set and
// nothing is saved under it, so the dialog that the reset cancels cannot store its form again.

import { BUNDLE_SETTINGS_PREFIX, isPlainObject, readJSONSetting, removeSetting, writeSetting } from '../pages/preferences.js';

export const pluginSettingsKey = (id) => `plugin:${id}`;
export const featureSettingsKey = (id) => `feature:${id}`;

const storageKey = (key) => `${BUNDLE_SETTINGS_PREFIX}${key}`;

export function loadBundleSettings(key) {
  const stored = readJSONSetting(storageKey(key), isPlainObject, null);
  return stored ? { ...stored } : {};
}

// Stores only an object; one that cannot be written as JSON is dropped like a full storage.
export function saveBundleSettings(key, settings) {
  if (!isPlainObject(settings)) return;
  let text;
  try {
    text = JSON.stringify(settings);
  } catch {
    return;
  }
  writeSetting(storageKey(key), text);
}

export function removeBundleSettings(key) {
  removeSetting(storageKey(key));
}

// The keys whose settings are being reset (see above); one set per page.
export function createSettingsResets() {
  const keys = new Set();
  return {
    begin: (key) => keys.add(key),
    end: (key) => keys.delete(key),
    isResetting: (key) => keys.has(key),
  };
}
