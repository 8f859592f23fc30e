// The cells of a workbook's first sheet, read from the xlsx archive with libzip and pugixml.
//
// The first sheet is the first one the workbook lists (its order in xl/workbook.xml, not the
// archive's), found through the workbook's relationships; a relationship that leads out of the
// archive ("../") or to a part that is not there is a damaged workbook. A cell's text is what
// the file stores for it: the shared or inline string, or the stored value of a number, so
// number formats are not applied. Every part is decompressed into memory only up to a stated
// size (and the parts of one workbook together up to another), whatever the archive claims, so
// a zip bomb ends in an error instead of exhausting memory. Thread rules: one workbook per task.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

struct zip;

namespace tarvex::documents {

struct XlsxLimits {
  uint64_t partBytes = 128ull << 20;   // one decompressed part
  uint64_t totalBytes = 256ull << 20;  // every part of one workbook together
};

class XlsxWorkbook {
 public:
  // Opens the archive and reads the workbook's sheet list and relationships.
  [[nodiscard]] static Result<XlsxWorkbook> open(std::string_view path, XlsxLimits limits = {});

  XlsxWorkbook(XlsxWorkbook&&) noexcept;
  XlsxWorkbook& operator=(XlsxWorkbook&&) noexcept;
  ~XlsxWorkbook();

  bool hasSheets() const { return !firstSheetPart_.empty(); }

  // Every cell of the first sheet that holds a value, row by row as the file stores them.
  [[nodiscard]] Status forEachCellOfFirstSheet(
      const std::function<void(std::string_view text)>& visit);

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  XlsxWorkbook() = default;
  [[nodiscard]] Result<std::string> readPart(const std::string& name);

  std::unique_ptr<zip, Closer> archive_;
  XlsxLimits limits_;
  uint64_t bytesRead_ = 0;
  std::string firstSheetPart_;
  std::string sharedStringsPart_;  // empty when the workbook has none
};

}  // namespace tarvex::documents
