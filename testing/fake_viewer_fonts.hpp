// A viewer-font service for tests of the back end: every file is shown as one named copy, and
// the last path it was asked about is kept, so a test sees both what a caller asked and that the
// caller used the answer.
#pragma once

#include <string>
#include <utility>

#include "core/font_services.hpp"

namespace tarvex::testing {

class FakeViewerFonts final : public ViewerFontService {
 public:
  FakeViewerFonts(std::string copy, std::string& asked) : copy_(std::move(copy)), asked_(asked) {}

  std::string viewerFile(const std::string& absolutePath) override {
    asked_ = absolutePath;
    return copy_;
  }

 private:
  std::string copy_;
  std::string& asked_;
};

}  // namespace tarvex::testing
