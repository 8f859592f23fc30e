// Small PDFs made inside tests with qpdf, so no test depends on sample files.
//
// A fixture is a list of page descriptions written as one file. Later tests extend the page
// description (outlines, layers, annotations, fonts, images) rather than adding new builders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace tarvex::testing {

struct Box {
  double llx = 0, lly = 0, urx = 0, ury = 0;
};

// An annotation of a fixture page. /Type /Annot and /P are added to `dict`.
struct FixtureAnnotation {
  // PDF text of the dictionary: "<< /Subtype /Square /Rect [0 0 9 9] >>"; /L<n> names layer n
  // as in FixtureLayers ("/OC /L0").
  std::string dict;
  std::string appearance;  // content of an /AP /N form over `appearanceBBox`; none when empty
  Box appearanceBBox{0, 0, 40, 10};
  std::optional<size_t> destPage;  // a /Dest [page /Fit] to that page (0-based)
  bool withPopup = false;          // a /Popup annotation, also listed in /Annots
  std::string fieldName;           // a text field /FT /Tx /T (name) listed in /AcroForm /Fields
  bool direct = false;             // written into /Annots directly instead of by reference
};

// An RGB image XObject of a fixture page, 8 bits a sample, rows top first.
struct FixtureImage {
  std::string name;                  // resource name without the slash ("Im1")
  std::vector<std::string> aliases;  // more names for the same image object
  int width = 1;
  int height = 1;
  std::string rgb;  // width * height * 3 bytes
};

// A form XObject of a fixture page; its resources are the page's whole /XObject dictionary.
struct FixtureForm {
  std::string name;  // resource name without the slash ("Fm1")
  std::string content;
  Box bbox{0, 0, 100, 100};
};

struct FixturePage {
  Box mediaBox{0, 0, 595.2756, 841.8898};  // A4 in points
  bool noMediaBox = false;                 // the page has no /MediaBox (damaged input)
  std::optional<Box> cropBox;
  std::optional<Box> trimBox;      // written as /TrimBox when set
  std::optional<Box> bleedBox;     // written as /BleedBox when set
  std::optional<Box> artBox;       // written as /ArtBox when set
  int rotate = 0;                  // written as /Rotate when not 0
  std::optional<double> userUnit;  // written as /UserUnit when set
  std::string content;             // raw content stream; a light gray frame when empty
  // /Resources /Properties entries naming fixture layers: {"MC0", layer index}.
  std::vector<std::pair<std::string, int>> layerProperties;
  std::vector<FixtureAnnotation> annotations;
  // More /Resources entries as PDF text ("<< /Font << /F1 << ... >> >> >>"), direct objects only.
  std::string resources;
  std::vector<FixtureImage> images;  // added to /Resources /XObject
  std::vector<FixtureForm> forms;    // added to /Resources /XObject
  bool noResources = false;          // the page has no /Resources entry at all
};

// A layer (/OCG) of a fixture document.
struct FixtureLayer {
  std::string name;
  std::string extraEntries;  // more PDF text inside the dictionary ("/Intent /Design")
};

// The document's layers and its catalog /OCProperties. Layers are named by their index; PDF
// texts write layer n as the name /L<n>, which the builder replaces by the layer's reference.
struct FixtureLayers {
  std::vector<FixtureLayer> layers;
  bool writeCatalog = true;          // false: the layers exist, the catalog does not list them
  std::string baseState;             // /D /BaseState ("OFF"); omitted when empty
  std::vector<int> on, off, locked;  // /D /ON, /OFF, /Locked; omitted when empty
  std::vector<std::vector<int>> rbGroups;  // /D /RBGroups
  std::string order;        // /D /Order: "[/L0 [(Group) /L1 /L2]]"; omitted when empty
  bool orderCycle = false;  // the /Order array also lists itself (damaged input)
  std::string autoStates;   // /D /AS: "[<< /Event /Print /OCGs [/L0] >>]"
  std::string intent;       // /D /Intent name; omitted when empty
};

// An intermediate /Pages node and the attributes its pages inherit.
struct FixturePagesNode {
  std::optional<double> userUnit;  // written as /UserUnit when set
  std::optional<int> rotate;       // written as /Rotate when set
};

// An outline item of a fixture document; its destination is [page /Fit] unless it names one.
struct FixtureOutline {
  std::string title;
  size_t page = 0;        // 0-based
  std::string namedDest;  // a named destination instead of `page`
  bool open = true;       // written as a positive /Count when it has kids, negative when closed
  std::vector<FixtureOutline> kids;
};

// A named destination [page /Fit] (0-based page).
struct FixtureNamedDest {
  std::string name;
  size_t page = 0;
};

struct FixtureOptions {
  bool objectStreams = false;  // write with object and cross-reference streams
  std::string title;           // /Info /Title when not empty
  // /Pages nodes between the root and the pages, outermost first; every page hangs below the
  // last one. Empty: the pages are kids of the root.
  std::vector<FixturePagesNode> pagesNodes;
  bool rootListsItself = false;  // the root /Pages names itself among its /Kids (a damaged tree)
  std::optional<long long> rootCount;  // the root's /Count instead of the true page count
  std::string userPassword;            // encrypted (AES-256) with this user password when set
  // A TrueType file embedded once (/FontFile2) as the simple font /F0 that every page's
  // /Resources names: pages sharing one font subset, as a typesetter writes them.
  std::filesystem::path sharedFontFile;
  std::optional<FixtureLayers> layers;   // layers of the document
  std::string minimumVersion;            // header version at least ("1.7"); qpdf's own otherwise
  std::vector<FixtureOutline> outlines;  // the document outline; none when empty
  std::vector<FixtureNamedDest> namedDests;  // in the /Names /Dests name tree (strings)
  // Named destinations (and outline references to them) as names in the catalog's /Dests.
  bool namedDestsInCatalog = false;
};

// A page of `widthMM` x `heightMM` at the origin.
FixturePage pageMM(double widthMM, double heightMM);

// Writes the pages to `path` (created or replaced).
[[nodiscard]] Status writeFixturePdf(const std::filesystem::path& path,
                                     const std::vector<FixturePage>& pages,
                                     const FixtureOptions& options = {});

// Appends an update to a file written by writeFixturePdf (without object streams) that writes
// its catalog again, with a cross-reference section whose /Prev names that section itself: a
// loop in the /Prev chain. A reader that only drops the loop sees the catalog and nothing of
// the first table; a reader that reconstructs the table from the objects sees every page.
[[nodiscard]] Status appendLoopingPrevUpdate(const std::filesystem::path& path);

// Runs the qpdf command-line tool's structure check (`qpdf --check`) on a file; an error carries
// its exit code. Warnings count as failures.
[[nodiscard]] Status checkWithQpdfTool(const std::filesystem::path& path);

// The page sizes in pt (width, height, turned by /Rotate) as poppler's pdfinfo reads them: a
// reader that trusts /Count and the cross-reference table where qpdf repairs. Fails when pdfinfo
// refuses the file.
[[nodiscard]] Result<std::vector<std::pair<double, double>>> popplerPageSizes(
    const std::filesystem::path& path);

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
