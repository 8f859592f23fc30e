// The kind of a failed file-system call, the same in the program and in the updater.
// Thread rules: a pure function.
#pragma once

#include <system_error>

#include "base/error.hpp"

namespace tarvex {

// notFound for a missing file, a folder missing on the way to it, or a file where a folder
// should be on the way (nothing of that name can be there either); fileSystem for every other
// reason (permissions, space, a folder where a file should be).
ErrorKind fileErrorKind(const std::error_code& ec);

}  // namespace tarvex
