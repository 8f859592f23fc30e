/*
 * Builds a test PDF in memory with qpdf, writes it to disk, and can afterwards damage the written
 * file on purpose. writeFixturePdf adds the pages first, then reshapes the page tree, then hands
 * over to the marks and outline builders, which need finished pages, and finally sets the writer's
 * options. appendLoopingPrevUpdate instead works on the raw bytes of a finished file. FixtureDir
 * supplies a temporary folder for such files.
 */
#include "testing/pdf_fixtures.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/number_text.hpp"
#include "base/units.hpp"
#include "testing/pdf_fixture_marks.hpp"
#include "testing/pdf_fixture_outline.hpp"
#include "testing/pdf_fixture_resources.hpp"

namespace tarvex::testing {
namespace {

QPDFObjectHandle boxArray(const Box& b) {
  return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
      QPDFObjectHandle::newReal(b.llx, 4), QPDFObjectHandle::newReal(b.lly, 4),
      QPDFObjectHandle::newReal(b.urx, 4), QPDFObjectHandle::newReal(b.ury, 4)});
}

// Strokes a rectangle 2 pt inside the box: for 0 0 100 50 it writes 2 2 96 46 re, the last two
// being width and height.
std::string frameContent(const Box& b) {
  return "0.8 G 1 w " + pdfNumber(b.llx + 2) + " " + pdfNumber(b.lly + 2) + " " +
         pdfNumber(b.urx - b.llx - 4) + " " + pdfNumber(b.ury - b.lly - 4) + " re S\n";
}

// Hangs the root's pages below a chain of /Pages nodes; optionally makes the root its own kid.
void shapePageTree(QPDF& pdf, const FixtureOptions& options) {
  QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
  // Taken before the loop replaces the root's /Kids; otherwise the only way to the page list here
  // would be lost. The pages must hang directly below the root at this point.
  QPDFObjectHandle pageKids = root.getKey("/Kids");
  const int count = pageKids.getArrayNItems();
  QPDFObjectHandle parent = root;
  for (const FixturePagesNode& spec : options.pagesNodes) {
    auto node = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    node.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    // Each node in the chain holds all pages, so the same count fits every level.
    node.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
    node.replaceKey("/Parent", parent);
    if (spec.userUnit) node.replaceKey("/UserUnit", QPDFObjectHandle::newReal(*spec.userUnit, 4));
    if (spec.rotate) node.replaceKey("/Rotate", QPDFObjectHandle::newInteger(*spec.rotate));
    parent.replaceKey("/Kids", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{node}));
    parent = node;
  }
  // With two specs the chain is root, first, second, pages. With none, `parent` is still the root
  // and gets its own list back.
  parent.replaceKey("/Kids", pageKids);
  // Inherited attributes are found by walking up /Parent, so each page must point to the innermost
  // node.
  for (int i = 0; i < count; ++i) pageKids.getArrayItem(i).replaceKey("/Parent", parent);
  // Comes last, so the root is never treated as a page by the loop above, and its /Count still
  // gives the real pages only.
  if (options.rootListsItself) root.getKey("/Kids").appendItem(root);
}

}  // namespace

FixturePage pageMM(double widthMM, double heightMM) {
  FixturePage page;
  page.mediaBox = {0, 0, units::mmToPt(widthMM), units::mmToPt(heightMM)};
  return page;
}

namespace {

// The indirect TrueType font over the whole file `fontFile`; null without a file.
QPDFObjectHandle sharedFont(QPDF& pdf, const std::filesystem::path& fontFile) {
  if (fontFile.empty()) return QPDFObjectHandle::newNull();
  std::ifstream in(fontFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing file and an empty one both yield no bytes, so this covers both.
  if (bytes.empty()) throw std::runtime_error("fixture font: cannot read " + fontFile.string());
  QPDFObjectHandle file = pdf.newStream(bytes);
  file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(bytes.size()));
  // The metrics are fixed values, not read from the font file, so they need not match its glyphs.
  QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /FontDescriptor /FontName /FixtureFont /Flags 32 /FontBBox [0 -200 1000 900] "
      "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>"));
  // Added after parsing because the parsed text cannot hold a reference to the stream.
  descriptor.replaceKey("/FontFile2", file);
  QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /TrueType /BaseFont /FixtureFont /Encoding /WinAnsiEncoding >>"));
  font.replaceKey("/FontDescriptor", descriptor);
  return font;
}

}  // namespace

// Helpers report bad input by throwing, and the catch below turns any std::exception into a failed
// Status, so callers need only check the result. Nothing is written to `path` until the document
// is complete.
Status writeFixturePdf(const std::filesystem::path& path, const std::vector<FixturePage>& pages,
                       const FixtureOptions& options) {
  try {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper helper(pdf);
    QPDFObjectHandle font = sharedFont(pdf, options.sharedFontFile);
    for (const FixturePage& p : pages) {
      auto content = QPDFObjectHandle::newStream(
          &pdf, p.content.empty() ? frameContent(p.mediaBox) : p.content);
      auto dict = QPDFObjectHandle::newDictionary();
      dict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
      if (!p.noMediaBox) dict.replaceKey("/MediaBox", boxArray(p.mediaBox));
      if (p.cropBox) dict.replaceKey("/CropBox", boxArray(*p.cropBox));
      if (p.trimBox) dict.replaceKey("/TrimBox", boxArray(*p.trimBox));
      if (p.bleedBox) dict.replaceKey("/BleedBox", boxArray(*p.bleedBox));
      if (p.artBox) dict.replaceKey("/ArtBox", boxArray(*p.artBox));
      if (p.rotate != 0) dict.replaceKey("/Rotate", QPDFObjectHandle::newInteger(p.rotate));
      if (p.userUnit) dict.replaceKey("/UserUnit", QPDFObjectHandle::newReal(*p.userUnit, 4));
      dict.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
      addFixtureResources(pdf, dict, p);
      // A page with noResources has lost the key by now, so getKey gives null and the font is left
      // out instead of bringing /Resources back.
      if (!font.isNull() && dict.getKey("/Resources").isDictionary()) {
        QPDFObjectHandle resources = dict.getKey("/Resources");
        QPDFObjectHandle fonts = resources.getKey("/Font");
        if (!fonts.isDictionary()) {
          fonts = QPDFObjectHandle::newDictionary();
          resources.replaceKey("/Font", fonts);
        }
        // Fonts from the page's own resource text stay, except that an /F0 there is replaced.
        // Every page refers to the same font object.
        fonts.replaceKey("/F0", font);
      }
      dict.replaceKey("/Contents", content);
      // The false appends at the end, which keeps page i equal to pages[i]; addFixtureMarks
      // depends on that.
      helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(dict)), false);
    }
    if (!options.pagesNodes.empty() || options.rootListsItself) {
      shapePageTree(pdf, options);
    }
    if (options.rootCount) {
      // Overrides the root's count after the tree is shaped; intermediate nodes keep the true
      // number.
      pdf.getRoot().getKey("/Pages").replaceKey("/Count",
                                                QPDFObjectHandle::newInteger(*options.rootCount));
    }
    addFixtureMarks(pdf, pages, options);
    addFixtureOutline(pdf, options);
    if (!options.title.empty()) {
      auto info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
      info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(options.title));
      pdf.getTrailer().replaceKey("/Info", info);
    }
    QPDFWriter writer(pdf, path.c_str());
    writer.setObjectStreamMode(options.objectStreams ? qpdf_o_generate : qpdf_o_disable);
    // A fixed /ID keeps that part of the output the same from run to run.
    writer.setStaticID(true);
    if (!options.minimumVersion.empty()) writer.setMinimumPDFVersion(options.minimumVersion);
    if (!options.userPassword.empty()) {
      // Only the user password comes from the options; the owner password is fixed and every
      // permission is granted.
      writer.setR6EncryptionParameters(options.userPassword.c_str(), "owner", true, true, true,
                                       true, true, true, qpdf_r3p_full, true);
    }
    writer.write();
    return ok();
  } catch (const std::exception& e) {
    return fail(std::string("테스트 PDF를 만들지 못했습니다: ") + e.what());
  }
}

Status appendLoopingPrevUpdate(const std::filesystem::path& path) {
  try {
    QPDF pdf;
    // qpdf is used only to learn the catalog's object number, its content and /Size; the update
    // itself is put together as text.
    pdf.processFile(path.c_str());
    QPDFObjectHandle root = pdf.getTrailer().getKey("/Root");
    const QPDFObjGen id = root.getObjGen();
    const long long size = pdf.getTrailer().getKey("/Size").getIntValue();
    std::string bytes;
    {
      // The inner scope closes the input before the same path is opened for writing below.
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The size before appending is the offset at which the next part starts; `section` below works
    // the same way.
    const size_t object = bytes.size();
    // Reusing the catalog's object number and generation makes this copy supersede the first. No
    // new number is used, so /Size can stay as it was.
    bytes += std::to_string(id.getObj()) + " " + std::to_string(id.getGen()) + " obj\n" +
             root.unparseResolved() + "\nendobj\n";
    const size_t section = bytes.size();
    char offset[24];
    std::snprintf(offset, sizeof offset, "%010zu", object);
    // The section has two parts, the free entry 0 and the catalog's. Generation 0 is one digit, so
    // four zeros are put before it to give 00000; min keeps the unsigned subtraction from
    // wrapping. /Prev and startxref get the same offset, which closes the loop.
    bytes += "xref\n0 1\n0000000000 65535 f \n" + std::to_string(id.getObj()) + " 1\n" + offset +
             " " + std::string(5 - std::min<size_t>(5, std::to_string(id.getGen()).size()), '0') +
             std::to_string(id.getGen()) + " n \ntrailer\n<< /Size " + std::to_string(size) +
             " /Root " + std::to_string(id.getObj()) + " " + std::to_string(id.getGen()) +
             " R /Prev " + std::to_string(section) + " >>\nstartxref\n" + std::to_string(section) +
             "\n%%EOF\n";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Writes are buffered, so a failure may show only at the flush; a failed open is caught here
    // too.
    if (!out.flush()) return fail("테스트 PDF를 쓰지 못했습니다");
    return ok();
  } catch (const std::exception& e) {
    return fail(std::string("테스트 PDF를 고치지 못했습니다: ") + e.what());
  }
}

FixtureDir::FixtureDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvex-fixture-XXXXXX").string();
  // mkdtemp overwrites the trailing X's in place and creates the folder, so it needs a writable,
  // null-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

FixtureDir::~FixtureDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which matters in a
  // destructor; such a failure is ignored.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tarvex::testing
