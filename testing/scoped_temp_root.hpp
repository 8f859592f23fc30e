// Points the program's private temporary folder at a folder of one test, so that the files a
// step leaves behind can be counted, and puts TMPDIR back when the test ends.
//
// Thread rules: TMPDIR is process-wide; one at a time, and no other thread may create temporary
// files while it is in place.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/temp_dir.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::testing {

class ScopedTempRoot {
 public:
  ScopedTempRoot() {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~ScopedTempRoot() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTempRoot(const ScopedTempRoot&) = delete;
  ScopedTempRoot& operator=(const ScopedTempRoot&) = delete;

  std::filesystem::path root() const { return *privateTempRoot(); }

  // The entries of the private temporary folder whose names start with `prefix`.
  int countPrefixed(std::string_view prefix) const {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root())) {
      if (entry.path().filename().string().starts_with(prefix)) ++n;
    }
    return n;
  }

 private:
  FixtureDir dir_;
  std::optional<std::string> old_;
};

}  // namespace tarvex::testing
