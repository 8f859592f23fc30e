// The layers of a saved file as qpdf reads them back, for tests of everything that carries
// layers (saves, crop bakes). A layer is written as its name and its place in /OCProperties
// /OCGs ("Cut#0"; "Cut#-" when it is not listed there), so two layers of one name stay apart and
// a page pointing at an unlisted copy shows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarvex::testing {

class SavedLayers {
 public:
  explicit SavedLayers(const std::filesystem::path& path);

  // "OCGs …; ON …; OFF …; Locked …; Order …; RB […]; AS Event[…]": the catalog's configuration.
  std::string configuration();

  // Every layer reference below each page, as "key=layer" (sorted): /Properties names, /OC of
  // annotations and of form objects, whatever a rewrite of the page wrapped them in.
  std::vector<std::string> pageReferences();

 private:
  std::string label(QPDFObjectHandle layer);
  std::string list(QPDFObjectHandle array);

  QPDF pdf_;
  std::vector<QPDFObjGen> listed_;
};

}  // namespace tarvex::testing
