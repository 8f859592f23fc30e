/*
 * Lifts the soft descriptor limit to the hard one, leaving it alone when already there.
 */
#include "base/open_file_limit.hpp"

#include <sys/resource.h>

namespace tarvex {

void raiseOpenFileLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace tarvex
