/*
 * Adds a missing /Encoding to Type0 fonts and writes the result as a new PDF. Every object of the
 * file is visited once as a starting point, and the walk covers the direct values nested inside
 * it. Each change adds a line to `fixes`, and that list also decides whether an output is written
 * at all.
 */
#include "documents/structure_repair.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <fmt/printf.h>
#include <qpdf/QPDF.hh>

#include "pdf/qpdf_io.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;
using OH = QPDFObjectHandle;

constexpr int kMaxWalkDepth = 20;
constexpr const char* kMissingFormat = "PDF 파일을 찾을 수 없습니다: %s";
constexpr const char* kReadFormat = "PDF 구조 읽기 실패: %s";
constexpr const char* kWriteFormat = "보정 PDF 저장 실패: %s";
constexpr const char* kFixFormat = "글꼴 객체 %d /Encoding=%s";

void repairPDFDict(OH dict, int objectNumber, std::vector<std::string>& fixes) {
  // An /Encoding that is present is left alone, whatever its value.
  if (!dict.getKey("/Subtype").isNameAndEquals("/Type0") || dict.hasKey("/Encoding")) return;
  const std::string encoding = type0FontUsesVerticalWriting(dict) ? "Identity-V" : "Identity-H";
  // Handles share the underlying object, so this edits the open document and the later write picks
  // it up.
  dict.replaceKey("/Encoding", OH::newName("/" + encoding));
  fixes.push_back(fmt::sprintf(kFixFormat, objectNumber, encoding));
}

// Walks the direct parts of one object; `objectNumber` is that of the indirect object walked.
void repairPDFObject(OH object, int objectNumber, int depth, std::vector<std::string>& fixes) {
  // Starting objects have depth 0, so direct values are examined down to level 20 and deeper ones
  // are left unchanged.
  if (depth > kMaxWalkDepth) return;
  auto walkValues = [&](OH dict) {
    for (auto [key, value] : dict.ditems()) {
      // Indirect values are skipped because the caller's loop reaches them itself; following them
      // would record fonts under the wrong object number and could run in circles through
      // reference cycles.
      if (!value.isIndirect()) repairPDFObject(value, objectNumber, depth + 1, fixes);
    }
  };
  if (object.isArray()) {
    for (OH item : object.aitems()) {
      if (!item.isIndirect()) repairPDFObject(item, objectNumber, depth + 1, fixes);
    }
  } else if (object.isStream()) {
    OH dict = object.getDict();
    repairPDFDict(dict, objectNumber, fixes);
    walkValues(dict);
  } else if (object.isDictionary()) {
    repairPDFDict(object, objectNumber, fixes);
    walkValues(object);
  }
}

}  // namespace

// Either sign is enough: a base font name ending in "-V" in any case, or vertical metrics in a
// descendant font.
bool type0FontUsesVerticalWriting(QPDFObjectHandle font) {
  OH baseFont = font.getKey("/BaseFont");
  if (baseFont.isName()) {
    std::string name = baseFont.getName();
    // toupper is undefined for negative values, so bytes above 127 must arrive as unsigned char.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (name.ends_with("-V")) return true;
  }
  OH descendants = font.getKey("/DescendantFonts");
  if (!descendants.isArray()) return false;
  for (OH descendant : descendants.aitems()) {
    if (descendant.isDictionary() && (descendant.hasKey("/W2") || descendant.hasKey("/DW2"))) {
      return true;
    }
  }
  return false;
}

Result<std::vector<std::string>> repairFixablePDFStructure(const fs::path& source,
                                                           const fs::path& output) {
  std::error_code ec;
  // The error_code overload does not throw; a failed lookup reads as a missing file.
  if (!fs::is_regular_file(source, ec))
    return fail(ErrorKind::notFound, fmt::sprintf(kMissingFormat, source.string()));
  auto opened = pdf::openPdf(source);
  if (!opened) return fail(opened.error().kind, fmt::sprintf(kReadFormat, opened.error().message));
  QPDF& pdf = *opened->pdf;
  std::vector<std::string> fixes;
  // qpdf reports damage by throwing, possibly midway through the walk; nothing has been written by
  // then.
  try {
    for (OH object : pdf.getAllObjects()) {
      repairPDFObject(object, object.getObjectID(), 0, fixes);
    }
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, fmt::sprintf(kReadFormat, pdf::describeQpdfError(e)));
  }
  // An empty list means success without an output file, so callers must check it before using
  // `output`.
  if (fixes.empty()) return fixes;
  pdf::WriteOptions options;
  options.forImporter = true;  // no object streams, a classic cross-reference table
  if (auto written = pdf::writePdf(pdf, output, options); !written) {
    return fail(written.error().kind, fmt::sprintf(kWriteFormat, written.error().message));
  }
  return fixes;
}

}  // namespace tarvex::documents
