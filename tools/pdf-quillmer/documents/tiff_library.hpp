// libtiff, opened by the first TIFF read instead of at the program's start: linked in, it and the
// codecs it brings (JBIG, LERC, LZMA, deflate) are mapped by every process of the program, one
// that never reads a TIFF included. Types and constants are libtiff's own header's.
// Thread rules: any thread; the first call opens the library, the others wait for it.
#pragma once

#include <tiffio.h>

namespace tarvex::documents::tiff {

// The libtiff functions the TIFF reader calls, named without their "TIFF" prefix.
struct Functions {
  decltype(&::TIFFOpenOptionsAlloc) openOptionsAlloc;
  decltype(&::TIFFOpenOptionsFree) openOptionsFree;
  decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) openOptionsSetErrorHandlerExtR;
  decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) openOptionsSetWarningHandlerExtR;
  decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) openOptionsSetMaxSingleMemAlloc;
  decltype(&::TIFFClientOpenExt) clientOpenExt;
  decltype(&::TIFFClose) close;
  decltype(&::TIFFGetField) getField;
  decltype(&::TIFFRGBAImageOK) rgbaImageOK;
  decltype(&::TIFFReadRGBAImageOriented) readRGBAImageOriented;
};

// The functions of the opened library; null when it cannot be opened or lacks one of them.
const Functions* functions();

}  // namespace tarvex::documents::tiff
