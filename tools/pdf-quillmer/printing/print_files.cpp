/*
 * Names the PDF of a new print job in a folder of its own, and removes such folders again, one by
 * its file's path or all of them below a root. Removing a single file first resolves its folder
 * and the root, and goes on only if one lies directly in the other and both names fit. Errors end
 * the clean-up silently.
 */
#include "printing/print_files.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"

namespace tarvex::printing {
namespace fs = std::filesystem;

namespace {

// The prefix is lower case, so lowering the folder's name alone is enough.
bool isPrintFolderName(const fs::path& folder) {
  return lowerAscii(folder.filename().string()).starts_with(kPrintFolderPrefix);
}

}  // namespace

// The file is only named here; the caller writes it.
Result<PrintFolder> makePrintFolder() {
  auto folder = TempDir::create(kPrintFolderPrefix);
  if (!folder) return std::unexpected(folder.error());
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  fs::path file = folder->path() / fmt::format("print-{}.pdf", nanos);
  return PrintFolder{std::move(*folder), std::move(file)};
}

void cleanupPrintFile(std::string_view path, const fs::path& root) {
  const std::string_view trimmed = trimWhiteSpace(path);
  if (trimmed.empty()) return;
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(trimmed), ec).lexically_normal();
  if (ec) return;
  const fs::path folder = fs::canonical(absolute.parent_path(), ec);
  if (ec) return;
  const fs::path home = fs::canonical(root, ec);
  if (ec || folder.parent_path() != home || !isPrintFolderName(folder)) return;
  const std::string name = absolute.filename().string();
  // Only the extension may differ in case: "print-1.PDF" passes, "Print-1.pdf" does not.
  if (!name.starts_with("print-") || !lowerAscii(name).ends_with(".pdf")) return;
  const fs::path file = folder / name;
  // A link is never followed: only the print file itself, a plain file, goes.
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
  fs::remove(file, ec);
  fs::remove(folder, ec);  // only when empty
}

void removeStalePrintFolders(const fs::path& root) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // Separate from `ec`, so a folder that cannot be removed does not end the loop.
    std::error_code own;
    if (isPrintFolderName(it->path()) && it->is_directory(own) && !it->is_symlink(own)) {
      fs::remove_all(it->path(), own);
    }
  }
}

}  // namespace tarvex::printing
