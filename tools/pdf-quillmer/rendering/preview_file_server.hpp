// Preview URLs: the page's display library reads PDF files from the program's own loopback
// server by byte ranges instead of receiving whole files through a call.
//
// `OpenPDFPreviewURL` registers a file under a fresh random token and answers the URL path
// "/__tarvex_pdf__/<token>"; the handler (preview_file_server_handler.hpp) serves the file for a
// live token. A token lives two hours after its last use: creation or a served request. Expired
// tokens are purged by the next creation or lookup; tokens are never removed otherwise (a file
// deleted meanwhile answers "file unavailable"). A token serves the file it was made for: the
// same device and inode, reached without following a link unless the registered path was one.
//
// Thread rules: any task. The registry is the services' preview tokens, read and written only
// under their lock (a PreviewTokens reference), which is held for the map update alone; files are
// never touched under it. The bound operation is in rendering_operations.hpp.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/preview_tokens.hpp"

namespace tarvex::rendering {

inline constexpr std::string_view kPreviewURLPrefix = "/__tarvex_pdf__/";
inline constexpr std::chrono::hours kPreviewTokenLife{2};
inline constexpr size_t kPreviewTokenBytes = 16;  // 32 hexadecimal digits

using PreviewClock = std::chrono::steady_clock;

// The file to show for an absolute PDF path (its viewer copy, or the path itself); unset, the
// file itself is shown.
using ViewerFileFn = std::function<std::string(const std::string& absolutePath)>;

// The URL path of a fresh token for the PDF at `path` (checked with validatePDFPath, made
// absolute), at the time `now` (tests move the clock). The file served is the one `viewerFile`
// names. Every call makes a new token.
[[nodiscard]] Result<std::string> openPDFPreviewURLAt(PreviewTokens tokens,
                                                      const ViewerFileFn& viewerFile,
                                                      std::string_view path,
                                                      PreviewClock::time_point now);

// The served file of a live token, whose life then starts again; nothing for an unknown or
// expired token.
std::optional<PreviewEntry> lookupPDFPreviewToken(
    PreviewTokens tokens, std::string_view token,
    PreviewClock::time_point now = PreviewClock::now());

// 16 bytes of the kernel's cryptographic random source as 32 lowercase hexadecimal digits,
// high half first; fails with "미리보기 토큰 생성 실패: ..." when the source gives none.
[[nodiscard]] Result<std::string> makePreviewToken();

}  // namespace tarvex::rendering
