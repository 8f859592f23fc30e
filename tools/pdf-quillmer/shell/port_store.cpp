/*
 * Reads and writes the port as one line of decimal text, treating an unreadable or malformed file
 * as no stored port.
 */
#include "shell/port_store.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace tarvex::shell {

std::filesystem::path portFilePath(const std::filesystem::path& configDir) {
  return configDir / "port";
}

std::optional<int> readStoredPort(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  int port = 0;
  // Parsing must use up the whole text: "80a" stops before the "a" and is refused, and an empty
  // file gives an error code.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc{} || end != text.data() + text.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

Status storePort(const std::filesystem::path& file, int port) {
  const std::filesystem::path temp = file.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << fmt::format("{}\n", port);
    // Closing flushes the buffer, so a failed write shows in the stream state before the rename
    // can replace the old file.
    out.close();
    if (!out)
      return fail(ErrorKind::fileSystem,
                  fmt::format("포트 파일을 쓰지 못했습니다: {}", temp.string()));
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    // Clean-up reuses `ec` and ignores its result; the rename failure is what gets reported.
    std::filesystem::remove(temp, ec);
    return fail(ErrorKind::fileSystem,
                fmt::format("포트 파일을 쓰지 못했습니다: {}", file.string()));
  }
  return ok();
}

}  // namespace tarvex::shell
