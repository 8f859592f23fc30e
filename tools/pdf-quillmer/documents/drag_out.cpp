/*
 * Turns a set of pages and a folder into one combined PDF whose name is not yet taken there. The
 * save entry checks pages and folder, asks the path search for a free name, then hands both to the
 * save engine. Nothing is written here, and each step's error is passed up as it is.
 */
#include "documents/drag_out.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/trim_text.hpp"
#include "documents/output_names.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultName = "선택페이지.pdf";
constexpr int kLastTry = 9999;
constexpr const char* kCheckFailedFormat = "드롭 저장 파일 확인 실패: %s";
constexpr const char* kNoNameMessage = "드롭 저장 파일명을 만들 수 없습니다";
constexpr const char* kNoPagesMessage = "저장할 선택 페이지가 없습니다";
constexpr const char* kBadFolderMessage = "드롭 대상 폴더를 확인할 수 없습니다";

}  // namespace

Result<std::string> nextAvailablePDFPath(std::string_view folder, std::string_view nameText) {
  std::string_view trimmedName = trimWhiteSpace(nameText);
  const std::string name = ensurePdfExtension(trimmedName.empty() ? kDefaultName : trimmedName);
  // "A.PDF" leaves the stem "A", so the numbered names read "A (1).pdf", with a lower-case ending.
  const std::string stem = name.substr(0, name.size() - 4);  // ".pdf" in some letter case
  const fs::path dir{std::string(folder)};
  for (int n = 0; n <= kLastTry; ++n) {
    const fs::path candidate = dir / (n == 0 ? name : fmt::format("{} ({}).pdf", stem, n));
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symlink still counts as a taken
    // name.
    const fs::file_status st = fs::symlink_status(candidate, ec);
    // Tested before `ec`, because a missing file may also set `ec`, and here that is the success
    // case.
    if (st.type() == fs::file_type::not_found) return candidate.string();
    if (ec) return fail(ErrorKind::fileSystem, fmt::sprintf(kCheckFailedFormat, ec.message()));
  }
  return fail(ErrorKind::failed, kNoNameMessage);
}

Result<SaveResult> saveDraggedPagesPDFToFolder(const SaveEnvironment& env,
                                               std::vector<PageItem> items,
                                               std::string_view folderText) {
  if (items.empty()) return fail(ErrorKind::empty, kNoPagesMessage);
  const std::string folder(trimWhiteSpace(folderText));
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec))
    return fail(ErrorKind::notFound, kBadFolderMessage);
  // The default name is built from `items`, so this must come before they are moved into the save.
  auto path = nextAvailablePDFPath(folder, selectedPagesDefaultFilename(items));
  if (!path) return std::unexpected(path.error());
  return saveCombinedPDFToPath(env, std::move(items), *path, RecordOutput::no);
}

}  // namespace tarvex::documents
