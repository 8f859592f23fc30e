#include "base/temp_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <fmt/format.h>

namespace tarvex {
namespace fs = std::filesystem;

namespace {

constexpr int kUniqueNameAttempts = 64;

std::string randomSuffix() {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out(10, 'x');
  for (char& ch : out) ch = kAlphabet[rng() % kAlphabet.size()];
  return out;
}

fs::path systemTempDir() {
  const char* env = std::getenv("TMPDIR");
  if (env != nullptr && *env != '\0') return fs::path(env);
  return fs::path("/tmp");
}

}  // namespace

Result<fs::path> privateTempRoot() {
  const fs::path root = systemTempDir() / fmt::format("tarvex-{}", ::getuid());
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(
        fmt::format("임시 폴더를 만들지 못했습니다: {}: {}", root.string(), std::strerror(errno)));
  }
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) {
    return fail(fmt::format("임시 폴더를 확인하지 못했습니다: {}: {}", root.string(),
                            std::strerror(errno)));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return fail(fmt::format("임시 폴더가 안전하지 않습니다: {}", root.string()));
  }
  if ((st.st_mode & 0077) != 0 && ::chmod(root.c_str(), 0700) != 0) {
    return fail(fmt::format("임시 폴더가 안전하지 않습니다: {}", root.string()));
  }
  return root;
}

Result<TempDir> TempDir::create(std::string_view prefix) {
  auto root = privateTempRoot();
  if (!root) return std::unexpected(root.error());
  std::string pattern = (*root / fmt::format("{}XXXXXX", prefix)).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    return fail(fmt::format("임시 폴더를 만들지 못했습니다: {}", std::strerror(errno)));
  }
  return TempDir(fs::path(buf.data()));
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempDir::release() {
  fs::path out = std::move(path_);
  path_.clear();
  return out;
}

std::expected<fs::path, std::error_code> createUniqueFileCode(const fs::path& dir,
                                                              std::string_view prefix,
                                                              std::string_view suffix) {
  for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
    fs::path candidate = dir / fmt::format("{}{}{}", prefix, randomSuffix(), suffix);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

Result<fs::path> createUniqueFileIn(const fs::path& dir, std::string_view prefix,
                                    std::string_view suffix) {
  auto created = createUniqueFileCode(dir, prefix, suffix);
  if (created) return *created;
  if (created.error() == std::errc::file_exists) {
    return fail("임시 파일을 만들지 못했습니다: 이름이 모두 사용 중입니다");
  }
  return fail(fmt::format("임시 파일을 만들지 못했습니다: {}", created.error().message()));
}

Result<fs::path> createUniqueFile(std::string_view prefix, std::string_view suffix) {
  auto root = privateTempRoot();
  if (!root) return std::unexpected(root.error());
  return createUniqueFileIn(*root, prefix, suffix);
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    std::error_code ec;
    if (!path_.empty()) fs::remove(path_, ec);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempFile::~TempFile() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove(path_, ec);
}

fs::path TempFile::release() {
  fs::path out = std::move(path_);
  path_.clear();
  return out;
}

}  // namespace tarvex
