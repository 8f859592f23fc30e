/*
 * Creates temporary files and folders under names that tell which process made them, and deletes
 * them when their owner object goes away. A maker builds a tag from the process id and start time
 * read from /proc, adds a random suffix and lets the kernel refuse a name already taken. The work
 * folder is looked up and checked again at each use rather than cached, so a changed TMPDIR takes
 * effect at the next call. Files made outside it are first noted in a list inside it, from which a
 * later sweep finds them.
 */
#include "base/temp_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include <fmt/format.h>

namespace tarvex {
namespace fs = std::filesystem;

namespace {

// Bounds the retries when a generated name is already taken; other errors end the attempt at once.
constexpr int kUniqueNameAttempts = 64;

std::string randomSuffix() {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, so concurrent callers need no lock. Uniqueness does not rest on it:
  // O_EXCL decides whether a name was free.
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

constexpr std::string_view kTagStart = "tvx";

// Reads decimal digits at `at`; the position after them, or nothing without a digit.
std::optional<size_t> readDecimal(std::string_view text, size_t at, uint64_t& value) {
  const char* begin = text.data() + at;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  // An empty range, a non-digit or a number too large for 64 bits sets the error, and that test
  // comes first, so `*begin` is not read when `at` equals the text's length.
  if (error != std::errc() || end == begin || *begin == '-' || *begin == '+') return std::nullopt;
  return static_cast<size_t>(end - text.data());
}

// A folder made with a relative or unclean spelling still counts as inside the private folder.
bool insideFolder(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path a = fs::absolute(path, ec).lexically_normal();
  const fs::path b = fs::absolute(folder, ec).lexically_normal();
  auto ai = a.begin();
  // Compared component by component, not as text: "/tmp/tarvex-10001" starts with the characters
  // of "/tmp/tarvex-1000" but is not inside it.
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // the trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// Notes `dir` in this process's list of folders beside the private folder, once.
void noteFolderBeside(const fs::path& dir) {
  auto root = privateTempRoot();
  if (!root) return;
  std::error_code ec;
  const std::string folder = fs::absolute(dir, ec).lexically_normal().string();
  // The list holds one folder per line, so a path with a line feed could not be read back. Folders
  // inside the private one need no note, since the sweep walks that folder itself.
  if (ec || folder.find('\n') != std::string::npos || insideFolder(dir, *root)) return;
  const fs::path list = *root / (std::string(kBesideListPrefix) + instanceTag(thisProcess()));
  {
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) {
      if (line == folder) return;
    }
  }
  // O_APPEND puts lines from several threads one after another instead of over each other, and
  // O_NOFOLLOW refuses a link planted under the list's name. A failure here is silent and does not
  // stop the file from being created.
  const int fd = ::open(list.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = folder + "\n";
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace

std::optional<ProcessIdentity> runningProcess(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The command name in parentheses may hold spaces and parentheses of its own.
  const size_t close = stat.rfind(')');
  // A process that does not exist has no stat file, so the text is empty and ends here.
  if (close == std::string::npos) return std::nullopt;
  // After the name: the state (field 3) ... the start time (field 22).
  size_t at = close + 1;
  // `at` starts on the space before field 3 and each round moves it one field on; after 19 rounds
  // it stands on the space before field 22.
  for (int field = 3; field < 22; ++field) {
    at = stat.find(' ', at + 1);
    if (at == std::string::npos) return std::nullopt;
  }
  uint64_t ticks = 0;
  const char* begin = stat.data() + at + 1;
  const auto [end, error] = std::from_chars(begin, stat.data() + stat.size(), ticks);
  if (error != std::errc() || end == begin) return std::nullopt;
  return ProcessIdentity{pid, ticks};
}

ProcessIdentity thisProcess() {
  // Without a readable /proc entry the start time becomes 0, so a tag can still be formed.
  return runningProcess(::getpid()).value_or(ProcessIdentity{::getpid(), 0});
}

std::string instanceTag(const ProcessIdentity& process) {
  // The closing "-" keeps one tag from being a part of another when names are searched for it:
  // "tvx12x345-" does not occur in "tvx12x3456-".
  return fmt::format("{}{}x{}-", kTagStart, process.pid, process.startTicks);
}

std::optional<ProcessIdentity> tagInName(std::string_view name) {
  // A false start does not end the search: in "tvx-tvx42x900-ab" the first "tvx" has no digits
  // after it, and the second yields id 42 and start 900.
  for (size_t at = name.find(kTagStart); at != std::string_view::npos;
       at = name.find(kTagStart, at + 1)) {
    uint64_t pid = 0;
    uint64_t ticks = 0;
    auto afterPid = readDecimal(name, at + kTagStart.size(), pid);
    if (!afterPid || *afterPid >= name.size() || name[*afterPid] != 'x') continue;
    auto afterTicks = readDecimal(name, *afterPid + 1, ticks);
    if (!afterTicks || *afterTicks >= name.size() || name[*afterTicks] != '-') continue;
    // Checked before the narrowing cast: 2147483648 would not fit a 32-bit pid_t, and 0 names no
    // single process.
    if (pid == 0 || pid > static_cast<uint64_t>(INT32_MAX)) continue;
    return ProcessIdentity{static_cast<pid_t>(pid), ticks};
  }
  return std::nullopt;
}

bool isRunning(const ProcessIdentity& process) {
  const auto now = runningProcess(process.pid);
  // An id given to another program since has a different start time, so the comparison fails and
  // the old instance counts as ended.
  return now && *now == process;
}

Result<fs::path> privateTempRoot() {
  const fs::path root = systemTempDir() / fmt::format("tarvex-{}", ::getuid());
  // An existing entry is no failure yet; what it is and whose it is gets checked below.
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(ErrorKind::fileSystem, fmt::format("임시 폴더를 만들지 못했습니다: {}: {}",
                                                   root.string(), std::strerror(errno)));
  }
  struct stat st {};
  // lstat describes a link itself, not its target, so a link fails the directory test that
  // follows.
  if (::lstat(root.c_str(), &st) != 0) {
    return fail(ErrorKind::fileSystem, fmt::format("임시 폴더를 확인하지 못했습니다: {}: {}",
                                                   root.string(), std::strerror(errno)));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return fail(ErrorKind::fileSystem,
                fmt::format("임시 폴더가 안전하지 않습니다: {}", root.string()));
  }
  // Reached only for a real directory of this user. Mode 0755 leaves 0055 under the mask and is
  // narrowed to 0700; 0700 leaves 0 and needs no change.
  if ((st.st_mode & 0077) != 0 && ::chmod(root.c_str(), 0700) != 0) {
    return fail(ErrorKind::fileSystem,
                fmt::format("임시 폴더가 안전하지 않습니다: {}", root.string()));
  }
  return root;
}

Result<TempDir> TempDir::create(std::string_view prefix) {
  auto root = privateTempRoot();
  if (!root) return std::unexpected(root.error());
  std::string pattern =
      (*root / fmt::format("{}{}XXXXXX", prefix, instanceTag(thisProcess()))).string();
  // mkdtemp overwrites the six trailing X in place, so it needs a writable, null-terminated copy,
  // and the X must stay last in the pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    return fail(ErrorKind::fileSystem,
                fmt::format("임시 폴더를 만들지 못했습니다: {}", std::strerror(errno)));
  }
  return TempDir(fs::path(buf.data()));
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) {
  // A moved-from path has no guaranteed value; clearing it keeps the source's destructor from
  // deleting the folder now owned here.
  other.path_.clear();
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  // Without this test, assigning an object to itself would delete its own folder.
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
  // The error_code overload reports failure without throwing a filesystem error out of the
  // destructor; a folder that cannot be removed stays behind.
  fs::remove_all(path_, ec);
}

// Afterwards the destructor does nothing and a second call returns an empty path.
fs::path TempDir::release() {
  fs::path out = std::move(path_);
  path_.clear();
  return out;
}

std::expected<fs::path, std::error_code> createUniqueFileCode(const fs::path& dir,
                                                              std::string_view prefix,
                                                              std::string_view suffix) {
  // Noted before the file exists: a kill right after its creation must still find it.
  noteFolderBeside(dir);
  const std::string tag = instanceTag(thisProcess());
  for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
    fs::path candidate = dir / fmt::format("{}{}{}{}", prefix, tag, randomSuffix(), suffix);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      // The descriptor is already closed: the empty file itself holds the name until the caller
      // opens it again by path.
      return candidate;
    }
    // Only a name clash is worth another suffix; a missing folder or a denied permission would
    // fail the same way each time.
    if (errno != EEXIST) return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

Result<fs::path> createUniqueFileIn(const fs::path& dir, std::string_view prefix,
                                    std::string_view suffix) {
  auto created = createUniqueFileCode(dir, prefix, suffix);
  if (created) return *created;
  // This code comes back only after all attempts clashed, so it gets its own wording.
  if (created.error() == std::errc::file_exists) {
    return fail(ErrorKind::fileSystem, "임시 파일을 만들지 못했습니다: 이름이 모두 사용 중입니다");
  }
  return fail(ErrorKind::fileSystem,
              fmt::format("임시 파일을 만들지 못했습니다: {}", created.error().message()));
}

Result<fs::path> createUniqueFile(std::string_view prefix, std::string_view suffix) {
  auto root = privateTempRoot();
  if (!root) return std::unexpected(root.error());
  // The folder note is skipped for these files, as the private folder counts as inside itself.
  return createUniqueFileIn(*root, prefix, suffix);
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    std::error_code ec;
    // The file held so far is deleted before the new path is taken over, so one object never owns
    // two.
    if (!path_.empty()) fs::remove(path_, ec);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempFile::~TempFile() {
  if (path_.empty()) return;
  std::error_code ec;
  // A file already deleted or renamed away is not an error here.
  fs::remove(path_, ec);
}

fs::path TempFile::release() {
  fs::path out = std::move(path_);
  path_.clear();
  return out;
}

}  // namespace tarvex
