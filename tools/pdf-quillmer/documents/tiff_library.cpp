/*
 * Opens libtiff at run time, looks up the functions the reader needs and hands out the filled
 * table. The table is all or nothing: a caller that gets a pointer may call any entry without
 * testing it, and a caller that gets null has no libtiff to use.
 */
#include "documents/tiff_library.hpp"

#include <optional>

#include "base/opened_library.hpp"

namespace tarvex::documents::tiff {
namespace {

std::optional<Functions> open() {
  // The run-time name of the libtiff the program was built against, from the build.
  void* library = openLibraryForProcess(TARVEX_TIFF_SONAME);
  if (library == nullptr) return std::nullopt;
  Functions f{};
  // The chain stops at the first name that cannot be bound, and the partly filled table is then
  // dropped.
  const bool bound = bindFunction(library, "TIFFOpenOptionsAlloc", f.openOptionsAlloc) &&
                     bindFunction(library, "TIFFOpenOptionsFree", f.openOptionsFree) &&
                     bindFunction(library, "TIFFOpenOptionsSetErrorHandlerExtR",
                                  f.openOptionsSetErrorHandlerExtR) &&
                     bindFunction(library, "TIFFOpenOptionsSetWarningHandlerExtR",
                                  f.openOptionsSetWarningHandlerExtR) &&
                     bindFunction(library, "TIFFOpenOptionsSetMaxSingleMemAlloc",
                                  f.openOptionsSetMaxSingleMemAlloc) &&
                     bindFunction(library, "TIFFClientOpenExt", f.clientOpenExt) &&
                     bindFunction(library, "TIFFClose", f.close) &&
                     bindFunction(library, "TIFFGetField", f.getField) &&
                     bindFunction(library, "TIFFRGBAImageOK", f.rgbaImageOK) &&
                     bindFunction(library, "TIFFReadRGBAImageOriented", f.readRGBAImageOriented);
  if (!bound) return std::nullopt;
  return f;
}

}  // namespace

// A failed opening is kept too, so later calls answer null without trying again. The pointer
// refers to static storage and is not the caller's to free.
const Functions* functions() {
  // Opened once, by the first caller; read-only from then on.
  static const std::optional<Functions> opened = open();
  return opened ? &*opened : nullptr;
}

}  // namespace tarvex::documents::tiff
