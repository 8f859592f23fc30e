// A placeable page: a PDF file, a 1-based page number in it, and the size at which it shows.
//
// The reference owns nothing; a file it names in a temporary folder belongs to whoever made
// that folder. Thread rules: a plain value.
#pragma once

#include <string>

namespace tarvex::pageimport {

struct PageImportRef {
  std::string path;    // the user's file or a file in the caller's work folder
  int pageNo = 1;      // 1-based
  double widthMM = 0;  // as the page shows
  double heightMM = 0;

  bool operator==(const PageImportRef&) const = default;
};

}  // namespace tarvex::pageimport
