/*
 * Hands out short-lived URLs for PDF files and turns their tokens back into files. Opening a
 * preview checks the path, picks the file to show, opens it once to record its identity, and only
 * then stores an entry under a fresh token. A lookup finds that entry and renews its life. Both
 * work on the same token map and purge it first, inside the callback given to `tokens.with`; path
 * checks, file access and random bytes stay outside it.
 */
#include "rendering/preview_file_server.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/printf.h>

#include "base/regular_file.hpp"
#include "base/trim_text.hpp"
#include "pdf/file_error_text.hpp"
#include "pdf/pdf_path_check.hpp"

namespace tarvex::rendering {

namespace {

constexpr const char* kAbsolutePathMessage = "PDF 경로 확인 실패: %s";
constexpr const char* kTokenMessage = "미리보기 토큰 생성 실패: %s";

// The comparison is strict, so an entry whose expiry equals `now` is still live. Call it from
// inside `tokens.with`, since it changes the shared map.
void purgeExpired(PreviewTokenMap& tokens, PreviewClock::time_point now) {
  std::erase_if(tokens, [now](const auto& kv) { return kv.second.expiry < now; });
}

}  // namespace

Result<std::string> makePreviewToken() {
  unsigned char bytes[kPreviewTokenBytes];
  size_t filled = 0;
  // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop
  // continues from `filled` until the array is full.
  while (filled < sizeof bytes) {
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ErrorKind::internal, fmt::sprintf(kTokenMessage, std::strerror(errno)));
    }
    filled += static_cast<size_t>(n);
  }
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string token;
  token.reserve(2 * sizeof bytes);
  // The byte 0xa7 gives index 10, 'a', and then index 7, '7'.
  for (unsigned char b : bytes) {
    token += kDigits[b >> 4];
    token += kDigits[b & 0x0f];
  }
  return token;
}

Result<std::string> openPDFPreviewURLAt(PreviewTokens tokens, const ViewerFileFn& viewerFile,
                                        std::string_view path, PreviewClock::time_point now) {
  if (auto st = pdf::validatePDFPath(path); !st) return std::unexpected(st.error());
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(std::filesystem::path(trimWhiteSpace(path)), ec);
  if (ec) return fail(ErrorKind::fileSystem, fmt::sprintf(kAbsolutePathMessage, ec.message()));
  const std::string absolutePath = absolute.string();
  // Checked a second time because trimming and prefixing the current directory can yield a
  // different string from the one checked above.
  if (auto st = pdf::validatePDFPath(absolutePath); !st) {
    return std::unexpected(st.error());
  }
  const std::string served = viewerFile ? viewerFile(absolutePath) : absolutePath;
  // The file as it is now: later requests are served only from this very file.
  struct stat link {};
  // lstat looks at the link itself, not its target. If it fails, the rule falls to `refuse`. The
  // rule is stored in the entry so that later opens treat the path the same way.
  const LinkRule links = ::lstat(served.c_str(), &link) == 0 && S_ISLNK(link.st_mode)
                             ? LinkRule::follow
                             : LinkRule::refuse;
  auto file = openRegularFile(served, links);
  if (!file) return std::unexpected(pdf::fileError(served, file.error()));

  auto token = makePreviewToken();
  if (!token) return std::unexpected(token.error());
  tokens.with([&](PreviewTokenMap& map) {
    purgeExpired(map, now);
    map[*token] = PreviewEntry{served, now + kPreviewTokenLife, file->identity, links};
  });
  return std::string(kPreviewURLPrefix) + *token;
}

std::optional<PreviewEntry> lookupPDFPreviewToken(PreviewTokens tokens, std::string_view token,
                                                  PreviewClock::time_point now) {
  return tokens.with([&](PreviewTokenMap& map) -> std::optional<PreviewEntry> {
    // Purging before the search means that whatever `find` returns is still live. The entry is
    // returned as a copy, so the caller can use it after the callback has ended.
    purgeExpired(map, now);
    auto it = map.find(std::string(token));
    if (it == map.end()) return std::nullopt;
    it->second.expiry = now + kPreviewTokenLife;
    return it->second;
  });
}

}  // namespace tarvex::rendering
