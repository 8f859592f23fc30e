/*
 * Reads the cells of a workbook's first sheet straight from the ZIP archive. Opening follows the
 * relationships from the package to the workbook part, and from there to the first sheet and the
 * shared strings, keeping just the names of those two parts. The visit then loads the strings,
 * walks the sheet's rows and passes each cell's text to the callback. Every part is read through
 * one function, which holds it to a limit per part and adds it to a running total for the
 * workbook, so opening and visiting draw on the same allowance.
 */
#include "documents/xlsx_sheet.hpp"

#include <zip.h>

#include <array>
#include <vector>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <pugixml.hpp>

namespace tarvex::documents {
namespace {

constexpr const char* kTooLargeFormat = "압축을 푼 크기가 한도(%d MiB)를 넘습니다: %s";
constexpr const char* kMissingPartFormat = "통합 문서에 %s 부분이 없습니다";
constexpr const char* kOutsideFormat = "관계 대상이 통합 문서 밖을 가리킵니다: %s";
constexpr const char* kXmlFormat = "%s을(를) 해석할 수 없습니다: %s";
constexpr const char* kDefaultWorkbookPart = "xl/workbook.xml";
constexpr size_t kReadChunk = 64 * 1024;

// Element names without their namespace prefix: writers differ in the prefixes they use.
std::string_view localName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Answers the first match, or a null node when there is none. A null node has no children, so
// calls can be nested without checking each level: a missing element ends as an empty loop.
pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element && localName(c) == name) return c;
  }
  return {};
}

// An attribute by local name ("r:id" and "id" alike when `name` is "id" of a prefixed form).
pugi::xml_attribute attribute(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute a : node.attributes()) {
    std::string_view n = a.name();
    if (n == name) return a;
  }
  for (pugi::xml_attribute a : node.attributes()) {
    std::string_view n = a.name();
    const auto colon = n.find(':');
    if (colon != std::string_view::npos && n.substr(colon + 1) == name && !n.starts_with("xmlns"))
      return a;
  }
  return {};
}

// Keeps the slash, so a relative target can be appended directly: "xl/workbook.xml" gives "xl/",
// and a part at the root gives an empty text.
std::string folderOf(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; "workbook.xml" gives
// "_rels/workbook.xml.rels".
std::string relsPartOf(std::string_view part) {
  const auto slash = part.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? "" : part.substr(0, slash + 1);
  const std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return fmt::format("{}_rels/{}.rels", dir, name);
}

// The part a relationship names, resolved against the folder of the part that owns it; refused
// when it climbs out of the archive or is external.
Result<std::string> resolveTarget(std::string_view baseFolder, std::string_view target) {
  std::string joined = target.starts_with('/') ? std::string(target.substr(1))
                                               : std::string(baseFolder) + std::string(target);
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= joined.size()) {
    // Without a further slash the piece runs to the end of the text, and the next start lies past
    // it, which ends the loop.
    const size_t end = std::min(joined.find('/', i), joined.size());
    const std::string piece = joined.substr(i, end - i);
    if (piece == "..") {
      if (parts.empty())
        return fail(ErrorKind::damaged, fmt::sprintf(kOutsideFormat, std::string(target)));
      parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    i = end + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  if (out.empty())
    return fail(ErrorKind::damaged, fmt::sprintf(kOutsideFormat, std::string(target)));
  return out;
}

Result<pugi::xml_document> parseXml(const std::string& bytes, const std::string& part) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size());
  if (!parsed)
    return fail(ErrorKind::damaged, fmt::sprintf(kXmlFormat, part, parsed.description()));
  return doc;
}

// The text of a string item: its runs' texts, without phonetic guides.
void appendItemText(const pugi::xml_node& node, std::string& out) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = localName(c);
    if (name == "rPh" || name == "phoneticPr") continue;
    if (name == "t") {
      out += c.text().get();
    } else {
      appendItemText(c, out);
    }
  }
}

std::string zipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied before zip_error_fini, which may free the memory behind the message.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

void XlsxWorkbook::Closer::operator()(zip* archive) const {
  zip_discard(archive);  // read only: nothing to write back
}

XlsxWorkbook::XlsxWorkbook(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook& XlsxWorkbook::operator=(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook::~XlsxWorkbook() = default;

// Reads a whole part into memory. A part of exactly the limit passes; one byte more is refused, as
// soon as the chunk that crosses the limit arrives.
Result<std::string> XlsxWorkbook::readPart(const std::string& name) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(archive_.get(), name.c_str(), 0, &st) != 0) {
    return fail(ErrorKind::damaged, fmt::sprintf(kMissingPartFormat, name));
  }
  const auto tooLarge = [&](uint64_t limit) {
    // The message states the limit in whole MiB: 67108864 >> 20 is 64.
    return fail(ErrorKind::tooLarge,
                fmt::sprintf(kTooLargeFormat, static_cast<int>(limit >> 20), name));
  };
  // The stated size is only a first check: the bytes themselves are counted while reading.
  if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > limits_.partBytes)
    return tooLarge(limits_.partBytes);
  // The deleter closes the entry on every way out of the function, the refusals in the loop
  // included.
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive_.get(), name.c_str(), 0),
                                                         &zip_fclose);
  if (!file) return fail(ErrorKind::damaged, zip_strerror(archive_.get()));
  std::string out;
  std::array<char, kReadChunk> chunk{};
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), chunk.data(), chunk.size());
    if (n < 0) return fail(ErrorKind::damaged, zip_file_strerror(file.get()));
    if (n == 0) break;
    const auto got = static_cast<uint64_t>(n);
    if (out.size() + got > limits_.partBytes) return tooLarge(limits_.partBytes);
    // `bytesRead_` is not reset between parts, so many parts that are each small enough still run
    // into the total. Both tests come before the bytes are counted and appended.
    if (bytesRead_ + got > limits_.totalBytes) return tooLarge(limits_.totalBytes);
    bytesRead_ += got;
    out.append(chunk.data(), static_cast<size_t>(n));
  }
  return out;
}

Result<XlsxWorkbook> XlsxWorkbook::open(std::string_view path, XlsxLimits limits) {
  XlsxWorkbook book;
  book.limits_ = limits;
  int code = 0;
  zip* archive = zip_open(std::string(path).c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return fail(ErrorKind::damaged, zipErrorText(code));
  // From here on `book` owns the archive and every early return discards it; `archive` stays a
  // plain view of it for the lookups below.
  book.archive_.reset(archive);

  // The package's own relationships name the workbook; most writers put it at the usual place.
  std::string workbookPart = kDefaultWorkbookPart;
  // The package relationships are optional: without them, or without a matching entry, the default
  // name stays. The first match is taken.
  if (zip_name_locate(archive, "_rels/.rels", 0) >= 0) {
    auto bytes = book.readPart("_rels/.rels");
    if (!bytes) return std::unexpected(bytes.error());
    auto doc = parseXml(*bytes, "_rels/.rels");
    if (!doc) return std::unexpected(doc.error());
    for (pugi::xml_node rel : child(*doc, "Relationships").children()) {
      if (localName(rel) != "Relationship") continue;
      if (!std::string_view(attribute(rel, "Type").value()).ends_with("/officeDocument")) continue;
      auto target = resolveTarget("", attribute(rel, "Target").value());
      if (!target) return std::unexpected(target.error());
      workbookPart = *target;
      break;
    }
  }

  auto workbookBytes = book.readPart(workbookPart);
  if (!workbookBytes) return std::unexpected(workbookBytes.error());
  auto workbook = parseXml(*workbookBytes, workbookPart);
  if (!workbook) return std::unexpected(workbook.error());
  // A handle into `workbook`, which therefore has to stay alive while the relationships are
  // compared.
  const pugi::xml_node firstSheet = child(child(child(*workbook, "workbook"), "sheets"), "sheet");

  const std::string relsPart = relsPartOf(workbookPart);
  pugi::xml_document rels;
  if (zip_name_locate(archive, relsPart.c_str(), 0) >= 0) {
    auto bytes = book.readPart(relsPart);
    if (!bytes) return std::unexpected(bytes.error());
    auto doc = parseXml(*bytes, relsPart);
    if (!doc) return std::unexpected(doc.error());
    // Moved out because `doc` ends with this block and the tree is walked below. If the part is
    // absent, `rels` stays empty and the loop finds nothing.
    rels = std::move(*doc);
  }
  const std::string base = folderOf(workbookPart);
  // The sheet element carries its relationship as a prefixed "id" attribute, which is matched
  // against the plain "Id" of the relationships. The first sheet is the first in document order,
  // whatever its part is called.
  const std::string sheetId = firstSheet ? attribute(firstSheet, "id").value() : "";
  for (pugi::xml_node rel : child(rels, "Relationships").children()) {
    if (localName(rel) != "Relationship") continue;
    const std::string_view type = attribute(rel, "Type").value();
    const bool isSheet = firstSheet && sheetId == attribute(rel, "Id").value();
    const bool isStrings = type.ends_with("/sharedStrings");
    if (!isSheet && !isStrings) continue;
    // Tested after the filter above, so external relationships of other kinds, such as links, do
    // not spoil the workbook.
    if (std::string_view(attribute(rel, "TargetMode").value()) == "External") {
      return fail(ErrorKind::damaged,
                  fmt::sprintf(kOutsideFormat, attribute(rel, "Target").value()));
    }
    auto target = resolveTarget(base, attribute(rel, "Target").value());
    if (!target) return std::unexpected(target.error());
    (isSheet ? book.firstSheetPart_ : book.sharedStringsPart_) = *target;
  }
  if (firstSheet && book.firstSheetPart_.empty()) {
    return fail(ErrorKind::damaged, fmt::sprintf(kMissingPartFormat, "첫 시트"));
  }
  return book;
}

// Cells come row by row in document order, without their positions. The text handed to `visit` may
// belong to a local string, so it is valid during the call and has to be copied to be kept.
Status XlsxWorkbook::forEachCellOfFirstSheet(const std::function<void(std::string_view)>& visit) {
  std::vector<std::string> strings;
  if (!sharedStringsPart_.empty() &&
      zip_name_locate(archive_.get(), sharedStringsPart_.c_str(), 0) >= 0) {
    auto bytes = readPart(sharedStringsPart_);
    if (!bytes) return std::unexpected(bytes.error());
    auto doc = parseXml(*bytes, sharedStringsPart_);
    if (!doc) return std::unexpected(doc.error());
    // pugixml parsed a copy of its own, so the raw bytes can be released before the strings are
    // collected.
    bytes->clear();
    bytes->shrink_to_fit();
    for (pugi::xml_node si : child(*doc, "sst").children()) {
      if (localName(si) != "si") continue;
      std::string text;
      appendItemText(si, text);
      // Empty items are stored too: cells refer to strings by position, and leaving one out would
      // shift those after it.
      strings.push_back(std::move(text));
    }
  }

  auto bytes = readPart(firstSheetPart_);
  if (!bytes) return std::unexpected(bytes.error());
  auto doc = parseXml(*bytes, firstSheetPart_);
  if (!doc) return std::unexpected(doc.error());
  bytes->clear();
  bytes->shrink_to_fit();
  for (pugi::xml_node row : child(child(*doc, "worksheet"), "sheetData").children()) {
    if (localName(row) != "row") continue;
    for (pugi::xml_node cell : row.children()) {
      if (localName(cell) != "c") continue;
      const std::string_view type = attribute(cell, "t").value();
      // Inline text is visited even when it is empty, unlike the plain values below.
      if (type == "inlineStr") {
        std::string text;
        appendItemText(child(cell, "is"), text);
        visit(text);
        continue;
      }
      const std::string_view value = child(cell, "v").text().get();
      if (type == "s") {
        // A missing value gives the largest number, which fails the range test, so the cell is
        // skipped. With 3 strings, index 2 is visited and index 3 is passed over without an error.
        const unsigned long long index = child(cell, "v").text().as_ullong(~0ull);
        if (index < strings.size()) visit(strings[static_cast<size_t>(index)]);
        continue;
      }
      // Numbers and the remaining types are passed on as the text stored in the file, with no
      // number format applied.
      if (!value.empty()) visit(value);
    }
  }
  return ok();
}

}  // namespace tarvex::documents
