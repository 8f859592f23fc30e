/*
 * Seals a text with a key kept in a file and opens it again, using libsodium's secretbox. Both
 * directions initialise the library and then load the key through readKey, whose three outcomes
 * decide what follows: sealing answers "missing" by calling createKey and reading again, while
 * opening treats everything but "read" as a failure. The key that seals is therefore the one read
 * back from the file, not the one createKey generated. Each direction reports its failures with
 * one fixed message, whatever the cause.
 */
#include "ai/local_credential.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "base/file_descriptor.hpp"

namespace tarvex::ai {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSealFailed = "로컬 키 파일 암호화 실패";
constexpr const char* kOpenFailed = "로컬 키 파일 복호화 실패";

// The key's bytes, wiped when they go out of scope.
struct SecretKey {
  std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
  SecretKey() = default;
  // Copying is disabled so that no second copy of the bytes is made through this type; the key is
  // passed by reference.
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  // sodium_memzero is not optimised away, as a plain memset before the end of an object's life may
  // be.
  ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// sodium_init is safe to call from any thread any number of times.
bool sodiumReady() {
  // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, so both 0
  // and 1 count as ready.
  return sodium_init() >= 0;
}

// Only `missing` allows a new key to be made; `refused` means something is there and must be left
// alone.
enum class KeyState { read, missing, refused };

// Reads the key file without following a link, checking the opened file itself.
KeyState readKey(const fs::path& file, SecretKey& key) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO; the S_ISREG test
  // then refuses it. A symbolic link fails with an error other than ENOENT, so it counts as
  // refused, not missing.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return errno == ENOENT ? KeyState::missing : KeyState::refused;
  struct stat st {};
  // The mask 077 covers all group and other bits: mode 0640 leaves 040 and is refused, 0600 leaves
  // 0.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0 || st.st_size != static_cast<off_t>(key.bytes.size())) {
    return KeyState::refused;
  }
  size_t got = 0;
  while (got < key.bytes.size()) {
    const ssize_t n = ::read(fd.get(), key.bytes.data() + got, key.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // End of file before the full length is refused too, so a partly filled key is never reported
    // as read.
    if (n <= 0) return KeyState::refused;
    got += static_cast<size_t>(n);
  }
  return KeyState::read;
}

// Removes a temporary file on every way out unless it was moved into place.
struct TempFile {
  fs::path path;
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Writes a new random key beside `file` and links it into place; an existing key file wins.
Status createKey(const fs::path& file) {
  SecretKey key;
  randombytes_buf(key.bytes.data(), key.bytes.size());
  // In the key's own folder, because link(2) cannot cross file systems.
  std::string pattern = (file.parent_path() / ".ai-connections-key-XXXXXX").string();
  FileDescriptor fd(::mkstemp(pattern.data()));
  if (!fd.valid()) return fail(ErrorKind::fileSystem, kSealFailed);
  // Built after mkstemp has replaced the X's in `pattern`, so it holds the real name. Once linked,
  // unlinking this name leaves the key file in place.
  TempFile temp{pattern};
  if (::fchmod(fd.get(), 0600) != 0) return fail(ErrorKind::fileSystem, kSealFailed);
  const std::string_view bytes(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
  // Written, synced and closed before the link, so the key's name does not appear on a file that
  // is still incomplete.
  if (!writeAllBytes(fd.get(), bytes) || ::fsync(fd.get()) != 0 || fd.close() != 0) {
    return fail(ErrorKind::fileSystem, kSealFailed);
  }
  // EEXIST counts as success: another key came first, this one is dropped, and the caller reads
  // the file to get the winner.
  if (::link(temp.path.c_str(), file.c_str()) != 0 && errno != EEXIST) {
    return fail(ErrorKind::fileSystem, kSealFailed);
  }
  return ok();
}

}  // namespace

Result<std::string> protectLocalCredential(const fs::path& folder, std::string_view plain) {
  if (!sodiumReady()) return fail(ErrorKind::internal, kSealFailed);
  const fs::path file = folder / kLocalKeyFileName;
  SecretKey key;
  KeyState state = readKey(file, key);
  if (state == KeyState::missing) {
    if (auto made = createKey(file); !made) return std::unexpected(made.error());
    state = readKey(file, key);
  }
  if (state != KeyState::read) return fail(ErrorKind::internal, kSealFailed);
  // Nonce, tag and ciphertext: 24 + 16 bytes more than the plain text, so 100 bytes become 140.
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // A new nonce for each call; using one twice under the same key would break the cipher's
  // secrecy.
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  if (crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                            reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out,
                            key.bytes.data()) != 0) {
    return fail(ErrorKind::internal, kSealFailed);
  }
  return sealed;
}

Result<std::string> unprotectLocalCredential(const fs::path& folder, std::string_view sealed) {
  if (!sodiumReady()) return fail(ErrorKind::damaged, kOpenFailed);
  // Keeps the size subtractions below from wrapping around. Exactly 40 bytes is valid and opens to
  // an empty text.
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return fail(ErrorKind::damaged, kOpenFailed);
  }
  SecretKey key;
  if (readKey(folder / kLocalKeyFileName, key) != KeyState::read) {
    return fail(ErrorKind::damaged, kOpenFailed);
  }
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  const size_t cipherSize = sealed.size() - crypto_secretbox_NONCEBYTES;
  std::string plain(cipherSize - crypto_secretbox_MACBYTES, '\0');
  // The tag is verified first, so changed bytes or a different key end in an error rather than in
  // garbled text.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 in + crypto_secretbox_NONCEBYTES, cipherSize, in,
                                 key.bytes.data()) != 0) {
    return fail(ErrorKind::damaged, kOpenFailed);
  }
  return plain;
}

}  // namespace tarvex::ai
