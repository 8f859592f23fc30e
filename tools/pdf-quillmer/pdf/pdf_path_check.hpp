// The check every operation makes before it reads a PDF path the page sent.
//
// Only the name and the kind of file are checked; the file is not opened, so a damaged PDF
// passes and fails later in its reader with that reader's message. Thread rules: may run on any
// task at once.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace tarvex::pdf {

// No error when `path`, trimmed of white space, names an existing non-folder whose extension
// is ".pdf" in any letter case. Callers that go on to use the path trim it themselves.
[[nodiscard]] Status validatePDFPath(std::string_view path);

}  // namespace tarvex::pdf
