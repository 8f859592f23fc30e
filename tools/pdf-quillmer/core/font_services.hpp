// What the rest of the program asks of the font code of two subsystems: the font-repaired
// viewer copy of a file that the preview, the whole-file transfer and the save show and write
// (rendering), and the removal of font resources no content selects from a document the save is
// about to write (print preparation). Each subsystem installs its service in `Services` when the
// program starts; without one, files are shown as they are and no font is removed (the calls
// below then hand out unset calls).
//
// Thread rules: the services guard their own state; the calls may come from any task.
#pragma once

#include <functional>
#include <string>

class QPDF;

namespace tarvex {

class ViewerFontService {
 public:
  virtual ~ViewerFontService() = default;

  // The file to show for an absolute PDF path: its font-repaired viewer copy when one is
  // needed, else the path itself.
  virtual std::string viewerFile(const std::string& absolutePath) = 0;
};

class FontPruneService {
 public:
  virtual ~FontPruneService() = default;

  // Removes font resources that no content of `document` selects; true when it removed any.
  virtual bool pruneUnusedFonts(QPDF& document) = 0;
};

using ViewerFileCall = std::function<std::string(const std::string& absolutePath)>;
using PruneUnusedFontsCall = std::function<bool(QPDF& document)>;

// The services' calls in the form the engines take; unset for no service.
inline ViewerFileCall viewerFileCall(ViewerFontService* service) {
  if (service == nullptr) return {};
  return [service](const std::string& absolutePath) { return service->viewerFile(absolutePath); };
}
inline PruneUnusedFontsCall pruneUnusedFontsCall(FontPruneService* service) {
  if (service == nullptr) return {};
  return [service](QPDF& document) { return service->pruneUnusedFonts(document); };
}

}  // namespace tarvex
