// The program's name and version as the window, the page and the update client show them.
#pragma once

#include <string_view>

namespace tarvex::shell {

inline constexpr std::string_view kAppVersion = "1.0.7";
inline constexpr std::string_view kAppID = "타르벡스 PDF";
// The window state code finds the window by this exact title.
inline constexpr std::string_view kWindowTitle = "Tarvex PDF 1.0.7";

}  // namespace tarvex::shell
