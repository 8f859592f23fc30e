/*
 * Classifies by portable std::errc conditions; even a code holding no error gives fileSystem.
 */
#include "base/file_error_kind.hpp"

namespace tarvex {

ErrorKind fileErrorKind(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory
             ? ErrorKind::notFound
             : ErrorKind::fileSystem;
}

}  // namespace tarvex
