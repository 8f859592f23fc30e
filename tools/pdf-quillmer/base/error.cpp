/*
 * Turns an error kind into the text the page receives, each spelled exactly like its enumerator.
 */
#include "base/error.hpp"

namespace tarvex {

std::string_view errorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::failed:
      return "failed";
    case ErrorKind::internal:
      return "internal";
    case ErrorKind::invalidArgument:
      return "invalidArgument";
    case ErrorKind::notFound:
      return "notFound";
    case ErrorKind::fileSystem:
      return "fileSystem";
    case ErrorKind::damaged:
      return "damaged";
    case ErrorKind::encrypted:
      return "encrypted";
    case ErrorKind::empty:
      return "empty";
    case ErrorKind::tooLarge:
      return "tooLarge";
    case ErrorKind::unsupported:
      return "unsupported";
    case ErrorKind::cancelled:
      return "cancelled";
    case ErrorKind::declined:
      return "declined";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about a kind missing above.
  return "failed";
}

}  // namespace tarvex
