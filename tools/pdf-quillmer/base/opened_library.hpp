// Libraries the program opens when a feature first needs them instead of linking them: a
// library linked in is mapped and relocated, with everything it brings, by every process of the
// program, one that never uses it included.
// Thread rules: dlopen and dlsym are thread-safe; the callers keep what they bind read-only.
#pragma once

#include <dlfcn.h>

#include <cstring>

namespace tarvex {

// The library of run-time name `name` ("libcurl.so.4"), opened for the rest of the process
// (handles and callbacks of it may live that long); null when it cannot be opened.
inline void* openLibraryForProcess(const char* name) {
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

// Sets `out` to the function `symbol` of `library`; false, `out` untouched, when it lacks it.
template <class F>
bool bindFunction(void* library, const char* symbol, F& out) {
  void* found = dlsym(library, symbol);
  if (found == nullptr) return false;
  static_assert(sizeof(F) == sizeof(found));
  std::memcpy(&out, &found, sizeof(out));
  return true;
}

}  // namespace tarvex
