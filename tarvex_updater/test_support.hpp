// Helpers of the updater's tests: a hand-made zip writer (the zip library cannot store raw
// legacy-encoded names or Info-ZIP Unicode Path records, and refuses link entries), a folder of
// one test that is also its private temporary root, and file reading.
//
// Thread rules: TMPDIR is process-wide; one TestFolder at a time.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::updater::testing {

inline constexpr std::uint16_t kMadeByUnix = 0x0314;
inline constexpr std::uint16_t kMadeByDos = 0x0014;

struct TestEntry {
  std::string name;  // stored bytes as they are
  std::string data;
  std::uint32_t unixMode = S_IFREG | 0644;  // 0: none recorded
  std::uint16_t madeBy = kMadeByUnix;
  std::string extra;
  bool deflate = false;
};

inline std::uint32_t crcOf(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

inline void putLe(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An Info-ZIP Unicode Path record naming `utf8` for a stored name whose CRC-32 is `storedCrc`.
inline std::string unicodePathRecord(std::string_view utf8, std::uint32_t storedCrc) {
  std::string record;
  putLe(record, 0x7075, 2);
  putLe(record, 5 + utf8.size(), 2);
  record += '\x01';
  putLe(record, storedCrc, 4);
  record += utf8;
  return record;
}

inline std::string rawDeflate(std::string_view data) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string zipBytes(const std::vector<TestEntry>& entries) {
  std::string body;
  std::string directory;
  for (const TestEntry& entry : entries) {
    const std::string stored = entry.deflate ? rawDeflate(entry.data) : entry.data;
    const std::uint32_t crc = crcOf(entry.data);
    const std::uint64_t offset = body.size();
    const auto common = [&](std::string& out) {
      putLe(out, 20, 2);                     // version needed
      putLe(out, 0, 2);                      // flags
      putLe(out, entry.deflate ? 8 : 0, 2);  // method
      putLe(out, 0, 2);                      // time
      putLe(out, 0x21, 2);                   // date (1980-01-01)
      putLe(out, crc, 4);
      putLe(out, stored.size(), 4);
      putLe(out, entry.data.size(), 4);
      putLe(out, entry.name.size(), 2);
      putLe(out, entry.extra.size(), 2);
    };
    putLe(body, 0x04034b50, 4);
    common(body);
    body += entry.name;
    body += entry.extra;
    body += stored;

    putLe(directory, 0x02014b50, 4);
    putLe(directory, entry.madeBy, 2);
    common(directory);
    putLe(directory, 0, 2);  // comment
    putLe(directory, 0, 2);  // disk
    putLe(directory, 0, 2);  // internal attributes
    putLe(directory, static_cast<std::uint64_t>(entry.unixMode) << 16, 4);
    putLe(directory, offset, 4);
    directory += entry.name;
    directory += entry.extra;
  }
  std::string out = body + directory;
  putLe(out, 0x06054b50, 4);
  putLe(out, 0, 2);
  putLe(out, 0, 2);
  putLe(out, entries.size(), 2);
  putLe(out, entries.size(), 2);
  putLe(out, directory.size(), 4);
  putLe(out, body.size(), 4);
  putLe(out, 0, 2);
  return out;
}

inline std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A folder of one test, removed afterwards; TMPDIR points into it while it lives, so the
// private temporary folder (rollback folders, updater copies) is the test's own.
class TestFolder {
 public:
  TestFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarvex-updater-test-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
    std::filesystem::create_directories(root_ / "tmp");
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  }
  ~TestFolder() {
    if (oldTmp_) {
      ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path privateTemp() const {
    return root_ / "tmp" / ("tarvex-" + std::to_string(::getuid()));
  }
  // Entries of the private temporary folder whose names start with `prefix`.
  int countTemp(std::string_view prefix) const {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(privateTemp(), ec)) {
      if (entry.path().filename().string().starts_with(prefix)) ++n;
    }
    return n;
  }

 private:
  std::filesystem::path root_;
  std::optional<std::string> oldTmp_;
};

}  // namespace tarvex::updater::testing
