/*
 * Takes an update from the version check to a running updater: the archive is downloaded into a
 * private temp file, hashed from disk, compared with the announced checksum and handed over on the
 * updater's command line. Each step runs only if the one before it succeeded, and a failure
 * returns at once with a message for the user. Until the updater has started, the archive and the
 * log belong to local owners that remove them on return; afterwards they belong to the updater. A
 * separate entry point starts the updater again when rollback folders show that an earlier run was
 * interrupted.
 */
#include "update/update_download.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/file_descriptor.hpp"
#include "base/process_spawn.hpp"
#include "base/temp_dir.hpp"
#include "base/trim_text.hpp"
#include "update/update_http.hpp"
#include "update/update_url.hpp"
#include "update/update_versions.hpp"

namespace tarvex::update {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoUpdateNeeded = "업데이트가 필요하지 않습니다";
constexpr const char* kNoLatestVersion = "최신 버전 정보가 없습니다";
constexpr const char* kBadDownloadPath = "잘못된 다운로드 경로";
constexpr const char* kURLRefused = "업데이트 URL 검증 실패";
constexpr const char* kDownloadFailed = "다운로드 실패";
constexpr const char* kVerifyFailed = "파일 검증 실패";
constexpr const char* kChecksumNotComputed = "다운로드 파일 checksum을 계산하지 못했습니다";
constexpr const char* kChecksumMismatch = "파일 검증 실패 (checksum mismatch)";
constexpr const char* kChecksumNotAnnounced =
    "파일 검증 실패 (서버가 checksum을 알려 주지 않았습니다)";
// This and the next one are printf formats and must go through fmt::sprintf, not fmt::format. The
// size is taken by its real type there, so %d also holds a 64-bit value.
constexpr const char* kTooLarge = "응답이 알려진 파일 크기(%d바이트)보다 큽니다";
constexpr const char* kAboveCap = "응답이 업데이트 파일 최대 크기(%d바이트)보다 큽니다";
constexpr const char* kStartFailed = "업데이터 실행 실패";

constexpr const char* kArchivePrefix = "tarvex-pdf-update-";
// The updater's rollback folders (its backup.hpp) and the flag that finishes an interrupted one.
constexpr std::string_view kRollbackPrefix = "tarvex-rollback-";
constexpr const char* kFinishRollbackFlag = "--finish-rollback";
constexpr const char* kLogPrefix = "tarvex-updater-";

// Known names of the shared updater beside the program, in the order they are tried.
constexpr std::array<const char*, 5> kUpdaterNames = {"tarvex_updater", "update", "TarvexUpdater",
                                                      "tarvex-updater", "kiv-updater"};

// Lets unique_ptr free the digest context on every way out of fileSHA256Hex, the error returns
// included.
struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Folds only the ASCII letters, which is enough for hex digits and does not depend on the locale:
// 'A' is 65, and 65 + 32 is 97, 'a'.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// A path from the environment is tried first, but if it does not exist the names beside the
// program still get their turn. An empty path means that no updater was found.
fs::path findSharedUpdater(const fs::path& programDir, const UpdateEnvironment& env) {
  std::vector<fs::path> candidates;
  if (!env.updater.empty()) candidates.emplace_back(env.updater);
  for (const char* name : kUpdaterNames) candidates.push_back(programDir / name);
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // status follows links, so a link to a file counts and a dangling one does not. With the error
    // code, an unreadable candidate is passed over instead of throwing.
    const auto status = fs::status(candidate, ec);
    if (!ec && fs::exists(status) && !fs::is_directory(status)) return candidate;
  }
  return {};
}

// Checks redirect targets but not the first URL, which the caller must validate. On failure the
// file may hold part of the body, so the caller must also discard it.
Status downloadUpdateFile(std::string_view url, const fs::path& path,
                          const std::vector<std::string>& allowedHosts, int64_t announcedSize,
                          std::chrono::milliseconds timeout, int64_t cap) {
  // The file exists already (made exclusively); a link put in its place is not followed.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail(ErrorKind::fileSystem, std::strerror(errno));

  std::string sinkError;
  ErrorKind sinkKind = ErrorKind::failed;
  int64_t written = 0;
  // An announced size within the cap is the tighter bound; without one (or above the cap) the
  // cap is all that holds a hostile body back.
  const bool announcedBounds = announcedSize > 0 && announcedSize <= cap;
  HttpRequest request;
  request.url = std::string(url);
  request.timeout = timeout;
  request.bodyCap = static_cast<size_t>(cap);
  request.checkRedirect = [&allowedHosts](std::string_view next) -> Status {
    if (auto st = validateUpdateURL(next, allowedHosts); !st) {
      return failWrapped(kURLRefused, st.error());
    }
    return ok();
  };
  request.sink = [&](long status, std::string_view bytes) {
    if (status != 200) return true;  // reported below, its body is not the archive
    // Counted before writing, so the piece that crosses the announced size is never stored: with
    // 10 announced and 44 arriving at once, nothing is written. Exactly 10 passes. A body that is
    // too short is not noticed here but by the checksum.
    written += static_cast<int64_t>(bytes.size());
    if (announcedBounds && written > announcedSize) {
      sinkError = fmt::sprintf(kTooLarge, announcedSize);
      sinkKind = ErrorKind::tooLarge;
      return false;
    }
    if (auto st = writeAllBytes(fd.get(), bytes); !st) {
      sinkError = st.error().message;
      sinkKind = st.error().kind;
      return false;
    }
    return true;
  };
  auto response = httpExchange(request, &sinkError);
  // The transport stopped at bodyCap. If an announced size was in force, the message names that
  // tighter number, otherwise the cap.
  if (!response && response.error().failure == HttpFailure::tooLarge) {
    return fail(ErrorKind::tooLarge, announcedBounds ? fmt::sprintf(kTooLarge, announcedSize)
                                                     : fmt::sprintf(kAboveCap, cap));
  }
  // What the sink stopped for keeps its own kind: a body past its announced size, a full disk.
  if (!response && response.error().failure == HttpFailure::sink) {
    return fail(sinkKind, response.error().message);
  }
  if (!response) return fail(ErrorKind::failed, response.error().message);
  // Only now is the status judged, because the sink let other answers pass without storing them.
  if (response->status != 200)
    return fail(ErrorKind::failed, fmt::format("HTTP {}", response->status));
  // Closed by hand because a write error may surface only at this point; left to the destructor,
  // it could not be reported.
  if (const int rc = fd.close(); rc != 0) return fail(ErrorKind::fileSystem, std::strerror(rc));
  return ok();
}

// Hashes what is on disk, not what came over the network, so a faulty write is caught as well.
// Reading in pieces of 1 MiB keeps memory use independent of the archive's size.
Result<std::string> fileSHA256Hex(const fs::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return fail(ErrorKind::fileSystem, std::strerror(errno));
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return fail(ErrorKind::internal, "SHA-256을 준비하지 못했습니다");
  }
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      // A signal can interrupt the read before any data arrives; that is no error, so the same
      // read is tried again.
      if (errno == EINTR) continue;
      return fail(ErrorKind::fileSystem, std::strerror(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  std::string hex;
  // The width of two keeps leading zeros: 0x0a gives "0a", not "a", and the text stays 64
  // characters long.
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// A missing checksum is refused just like a wrong one, so a server cannot skip the comparison by
// leaving it out. The result is the announced text, trimmed but in its own letter case, because
// that is what the updater is given.
Result<std::string> resolveUpdaterChecksum(std::string_view announced, std::string_view computed) {
  const auto ours = trimWhiteSpace(computed);
  const auto theirs = trimWhiteSpace(announced);
  if (ours.empty()) return fail(ErrorKind::failed, kChecksumNotComputed);
  if (theirs.empty()) return fail(ErrorKind::damaged, kChecksumNotAnnounced);
  if (!equalNoCase(ours, theirs)) return fail(ErrorKind::damaged, kChecksumMismatch);
  return std::string(theirs);
}

Result<pid_t> launchUpdaterDetached(const UpdaterLaunch& launch) {
  return spawnDetached({.program = launch.updater.string(),
                        .args = launch.args,
                        .workDir = launch.workDir,
                        .output = SpawnOutput::quietAll});
}

// True means only that the updater was started, not that the rollback is done. Without a rollback
// folder in the private temp folder nothing is launched, so calling this when no update was
// interrupted changes nothing.
bool finishInterruptedUpdate(const fs::path& programDir, const UpdateEnvironment& env) {
  if (programDir.empty()) return false;
  auto root = privateTempRoot();
  if (!root) return false;
  bool found = false;
  std::error_code ec;
  // If the folder cannot be opened, the iterator starts at its end, the loop is skipped and the
  // function returns false.
  for (const auto& entry : fs::directory_iterator(*root, ec)) {
    if (entry.path().filename().string().starts_with(kRollbackPrefix)) found = true;
  }
  if (!found) return false;
  const fs::path updater = findSharedUpdater(programDir, env);
  if (updater.empty()) return false;
  return spawnDetached({.program = updater.string(),
                        .args = {kFinishRollbackFlag, "--no-ui"},
                        .workDir = programDir,
                        .output = SpawnOutput::quietAll})
      .has_value();
}

// The order keeps failures cheap: the check, the need for an update and the presence of an updater
// are all settled before a file is created or the archive requested.
Status downloadAndStartUpdate(const UpdateSettings& settings, const UpdateEnvironment& env,
                              const ProgramIdentity& program, const UpdaterLauncher& launcher,
                              const CheckLimits& limits) {
  const UpdateCheckResult check = CheckForUpdate(settings, env, limits);
  if (!check.success) return fail(ErrorKind::failed, check.message);
  if (!check.needsUpdate) return fail(ErrorKind::failed, kNoUpdateNeeded);
  if (check.latestVersion.empty()) return fail(ErrorKind::notFound, kNoLatestVersion);

  const fs::path programDir = program.programPath.parent_path();
  // Before anything is downloaded: without an updater the archive would be of no use.
  const fs::path updater = findSharedUpdater(programDir, env);
  if (updater.empty()) return fail(ErrorKind::notFound, kUpdaterMissing);

  auto root = privateTempRoot();
  if (!root) return failWrapped(kDownloadFailed, root.error());
  // The version is the server's text and goes into a file name and possibly a URL, so path parts
  // are taken out first: "../../1.0.9" becomes "1.0.9".
  const std::string version = sanitizeVersion(check.latestVersion);
  auto archivePath = createUniqueFile(kArchivePrefix + version + "-", ".zip");
  if (!archivePath) return failWrapped(kDownloadFailed, archivePath.error());
  TempFile archive(*archivePath);
  std::error_code ec;
  // Both sides are resolved before the comparison, so a temp folder reached through a link still
  // matches, while an archive that ended up in another folder is refused.
  const fs::path absolute = fs::weakly_canonical(archive.path(), ec);
  const fs::path cleanRoot = fs::weakly_canonical(*root, ec);
  if (ec || absolute.parent_path() != cleanRoot)
    return fail(ErrorKind::fileSystem, kBadDownloadPath);

  std::string url(trimWhiteSpace(check.downloadUrl));
  if (url.empty()) url = directDownloadURL(settings, updateBaseURL(settings, env), version);
  // The first address is checked here and later hops inside downloadUpdateFile; both are needed to
  // keep the whole chain on the allowed hosts.
  if (auto st = validateUpdateURL(url, settings.allowedHosts); !st) {
    return failWrapped(kURLRefused, st.error());
  }
  if (auto st = downloadUpdateFile(url, archive.path(), settings.allowedHosts, check.fileSize,
                                   kDownloadTimeout, limits.archiveLimit);
      !st) {
    return failWrapped(kDownloadFailed, st.error());
  }

  auto computed = fileSHA256Hex(archive.path());
  if (!computed) return failWrapped(kVerifyFailed, computed.error());
  auto checksum = resolveUpdaterChecksum(check.checksum, *computed);
  if (!checksum) return std::unexpected(checksum.error());

  // Created only after the archive has passed, so a failed download or verification never leaves a
  // log to clean up.
  auto logPath = createUniqueFile(kLogPrefix, ".log");
  if (!logPath) return failWrapped(kStartFailed, logPath.error());
  TempFile log(*logPath);

  UpdaterLaunch launch;
  launch.updater = updater;
  launch.workDir = programDir;
  launch.args = {
      "--app",    settings.displayName,         "--zip",      archive.path().string(),
      "--dir",    programDir.string(),          "--wait-pid", std::to_string(program.pid),
      "--launch", program.programPath.string(), "--checksum", *checksum,
      "--log",    log.path().string()};
  // If the launcher fails, neither release below is reached and both files are removed on return.
  if (auto pid = launcher(launch); !pid) return failWrapped(kStartFailed, pid.error());
  // The updater owns both files from here on.
  (void)archive.release();
  (void)log.release();
  return ok();
}

}  // namespace tarvex::update
