// Small PDFs made inside tests with qpdf, so no test depends on sample files.
//
// A fixture is a list of page descriptions written as one file. Later tests extend the page
// description (outlines, layers, annotations, fonts, images) rather than adding new builders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace tarvex::testing {

struct Box {
  double llx = 0, lly = 0, urx = 0, ury = 0;
};

struct FixturePage {
  Box mediaBox{0, 0, 595.2756, 841.8898};  // A4 in points
  std::optional<Box> cropBox;
  int rotate = 0;                   // written as /Rotate when not 0
  std::optional<double> userUnit;   // written as /UserUnit when set
  std::string content;              // raw content stream; a light gray frame when empty
};

struct FixtureOptions {
  bool objectStreams = false;  // write with object and cross-reference streams
  std::string title;           // /Info /Title when not empty
};

// A page of `widthMM` x `heightMM` at the origin.
FixturePage pageMM(double widthMM, double heightMM);

// Writes the pages to `path` (created or replaced).
[[nodiscard]] Status writeFixturePdf(const std::filesystem::path& path,
                                     const std::vector<FixturePage>& pages,
                                     const FixtureOptions& options = {});

// A fresh folder for one test's files, removed with the object.
class FixtureDir {
 public:
  FixtureDir();
  ~FixtureDir();
  FixtureDir(const FixtureDir&) = delete;
  FixtureDir& operator=(const FixtureDir&) = delete;
  std::filesystem::path file(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tarvex::testing
