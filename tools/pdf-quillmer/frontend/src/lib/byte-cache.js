// A least-recently-used map bounded by the bytes of what it holds (pictures, canvases).
//
// Storing a key first releases its old value; then the oldest values are released while the
// total is over budget and more than one is kept. Pinned keys (pictures on screen) and the value
// just stored are never released by the budget, so the cache can stay over budget for as long as
// the screen needs it. `release` frees a value's memory (closes a bitmap, shrinks a canvas).

export const MIB = 1024 * 1024;

// Byte budgets from the device memory the browser reports in GB (8 when unknown).
export function cacheBudgets(deviceMemoryGB = globalThis.navigator?.deviceMemory) {
  const memory = Number(deviceMemoryGB) > 0 ? Number(deviceMemoryGB) : 8;
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  return {
    thumbnails: clamp(memory * 8, 32, 128) * MIB,
    previews: clamp(memory * 32, 64, 384) * MIB,
  };
}

// Four bytes a pixel; never less than 4 so that an empty picture still counts.
export const pictureBytes = (width, height) => Math.max(4, Math.round(width) * Math.round(height) * 4);

export function createByteCache({ budget, release = () => {}, isPinned = () => false }) {
  const entries = new Map(); // key → {value, bytes}, oldest first
  let total = 0;

  function remove(key, { free = true } = {}) {
    const entry = entries.get(key);
    if (!entry) return false;
    entries.delete(key);
    total -= entry.bytes;
    if (free) release(entry.value, key);
    return true;
  }

  function trim(keep) {
    const limit = typeof budget === 'function' ? budget() : budget;
    for (const key of [...entries.keys()]) {
      if (total <= limit || entries.size <= 1) return;
      if (key === keep || isPinned(key)) continue;
      remove(key);
    }
  }

  return {
    get(key) {
      const entry = entries.get(key);
      if (!entry) return undefined;
      entries.delete(key);
      entries.set(key, entry);
      return entry.value;
    },
    has: (key) => entries.has(key),
    set(key, value, bytes) {
      const old = entries.get(key);
      if (old) remove(key, { free: old.value !== value });
      const size = Math.max(4, Math.round(Number(bytes) || 0));
      entries.set(key, { value, bytes: size });
      total += size;
      trim(key);
    },
    delete: (key) => remove(key),
    // Releases every key for which `drop(key)` answers true.
    deleteWhere(drop) {
      for (const key of [...entries.keys()]) if (drop(key)) remove(key);
    },
    clear() {
      for (const key of [...entries.keys()]) remove(key);
    },
    // Re-applies the budget, e.g. after pins were lifted.
    trim: () => trim(undefined),
    keys: () => [...entries.keys()],
    get size() {
      return entries.size;
    },
    get totalBytes() {
      return total;
    },
  };
}
