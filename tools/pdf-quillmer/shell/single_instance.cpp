/*
 * Decides by a file lock whether this process is the first instance, then either listens on a Unix
 * socket or sends its start data through it. claimSingleInstance tries the lock without waiting:
 * the loser goes through handOver, while the winner binds the socket, fills a State and starts its
 * thread last. That thread loops in run, and serveOne checks, reads, parses and answers one client
 * before the next is accepted. The two sides share the message format, the exact answer text and
 * the rule that closing the write side ends a message. Shutdown goes through a pipe that wakes the
 * thread, which is joined before the socket file is removed and the lock released.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <nlohmann/json.hpp>

#include "base/temp_dir.hpp"

namespace tarvex::shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The two formats are printf-style with a single %s, so they go through fmt::sprintf and not
// fmt::format.
constexpr const char* kHandOverFormat = "실행 중인 타르벡스 PDF에 파일을 넘기지 못했습니다: %s";
constexpr const char* kSocketFormat = "단일 실행 잠금을 만들지 못했습니다: %s";
constexpr const char* kNoAnswerMessage = "응답이 없습니다";
// Sent by the listener and compared byte for byte by handOver, newline included, so both sides
// must agree on it.
constexpr std::string_view kAnswer = "ok\n";
constexpr size_t kMaxMessageBytes = size_t{1} << 20;
// How long the listener waits for one peer's whole message.
constexpr auto kReadDeadline = std::chrono::seconds(2);
constexpr auto kConnectRetry = std::chrono::milliseconds(50);

// Closes a descriptor on every way out.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // Leaves -1 in the source, so a descriptor has one owner and is closed once.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // Without this check, a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // 0 is a valid descriptor, so the test for holding none is a negative value.
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string errnoText() {
  return std::strerror(errno);
}

// Fails for a path that does not fit sun_path with its terminating zero. With the 108 bytes Linux
// gives that field, 107 bytes of path pass and 108 are refused.
Result<sockaddr_un> socketAddress(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) {
    return fail(ErrorKind::invalidArgument, fmt::format("소켓 경로가 너무 깁니다: {}", text));
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// A passed deadline gives 0 and never a negative number, which poll would take as waiting forever.
// Part milliseconds are cut: 1.7 ms left gives 1, and 0.4 ms gives 0, where poll still reports
// data that has already arrived.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

// Sends all of `bytes`; false on failure (never raises SIGPIPE).
bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // send may take just part of the data; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// Reads until the peer closes its side, `limit` bytes or the deadline; false when the message
// is incomplete.
bool receiveAll(int fd, std::string& out, size_t limit, Clock::time_point deadline) {
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The time left is worked out anew on each pass, so a peer that sends a few bytes at a time
    // cannot stretch the deadline.
    const int ready = ::poll(&p, 1, millisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Zero bytes mean that the peer has shut down its sending side. The messages carry no length,
    // so this is their end mark.
    if (got == 0) return true;
    // Checked before appending, so `out` never grows past the limit; a message of exactly `limit`
    // bytes is still accepted.
    if (out.size() + static_cast<size_t>(got) > limit) return false;
    out.append(buffer, static_cast<size_t>(got));
  }
}

// The kernel supplies these credentials, not the peer's message. If they cannot be read, the peer
// counts as another user.
bool peerIsSameUser(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == ::getuid();
}

std::optional<SecondInstanceData> parseMessage(const std::string& text) {
  // The last argument turns exceptions off: broken JSON yields a discarded value, which is not an
  // object and so ends in nullopt.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  SecondInstanceData data;
  const auto args = json.find("args");
  // Missing or wrongly typed fields leave their defaults, and entries that are not strings are
  // skipped: {"args": ["a.pdf", 7]} gives one argument and an empty working folder.
  if (args != json.end() && args->is_array()) {
    for (const auto& arg : *args) {
      if (arg.is_string()) data.args.push_back(arg.get<std::string>());
    }
  }
  const auto dir = json.find("workingDirectory");
  if (dir != json.end() && dir->is_string()) data.workingDirectory = dir->get<std::string>();
  return data;
}

// Hands `ours` over through the socket; an error names why.
Status handOver(const fs::path& socketPath, const SecondInstanceData& ours,
                std::chrono::milliseconds timeout) {
  auto address = socketAddress(socketPath);
  if (!address) return std::unexpected(address.error());
  // One deadline covers the connection attempts and the wait for the answer together.
  const auto deadline = Clock::now() + timeout;
  std::string reason = kNoAnswerMessage;
  // The first instance may hold the lock but not listen yet: retry until the deadline.
  for (;;) {
    // A new socket for each attempt, since the state of a socket after a failed connect is
    // unspecified.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fail(ErrorKind::fileSystem, errnoText());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      const nlohmann::json message = {{"args", ours.args},
                                      {"workingDirectory", ours.workingDirectory}};
      // Shutting down the write side tells the listener's receiveAll that the message is complete,
      // while the answer can still come back on the same socket. Without it the listener would
      // wait until its read deadline and drop the message.
      if (!sendAll(fd.get(), message.dump()) || ::shutdown(fd.get(), SHUT_WR) != 0) {
        return fail(ErrorKind::fileSystem, errnoText());
      }
      std::string answer;
      if (receiveAll(fd.get(), answer, kAnswer.size(), deadline) && answer == kAnswer) {
        return ok();
      }
      return fail(ErrorKind::failed, kNoAnswerMessage);
    }
    reason = errnoText();
    // Gives up when the next pause would reach the deadline, with the last connect error as the
    // reason. With 5000 ms, a failure at 4960 ms returns at once, since 4960 + 50 passes the
    // limit.
    if (Clock::now() + kConnectRetry >= deadline) return fail(ErrorKind::failed, reason);
    std::this_thread::sleep_for(kConnectRetry);
  }
}

}  // namespace

// Members are destroyed in reverse order: the thread goes first, while the descriptors and the
// callback it uses still exist, and the lock outlives the listening socket.
struct SingleInstanceListener::State {
  fs::path socketPath;
  Fd lock;
  Fd listening;
  Fd wakeRead;
  Fd wakeWrite;
  std::function<void(SecondInstanceData)> onSecondInstance;
  std::jthread thread;

  // The early returns send nothing. The later start then sees the connection end without the
  // expected answer and reports kNoAnswerMessage.
  void serveOne(int client) {
    if (!peerIsSameUser(client)) return;
    std::string message;
    // Clients are served one after another, so the deadline also bounds how long a silent peer
    // keeps others waiting here.
    if (!receiveAll(client, message, kMaxMessageBytes, Clock::now() + kReadDeadline)) return;
    // Parsed before answering, so "ok" is sent just for a message that could be read.
    auto data = parseMessage(message);
    if (!data) return;
    // Answered first, so the later start can end while the window comes up.
    (void)sendAll(client, kAnswer);
    try {
      onSecondInstance(std::move(*data));
    } catch (const std::exception&) {
      // A failing hand-over must not end the listener; the later start has already ended.
    }
  }

  void run() {
    for (;;) {
      // Waits without a time limit; the second entry is the pipe through which the destructor ends
      // this wait.
      pollfd fds[2] = {{listening.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      // The wake-up is tested before the socket, so a connection pending at shutdown is not served
      // any more. The byte stays unread because the thread ends here.
      if (ready < 0 || (fds[1].revents & (POLLIN | POLLHUP)) != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      Fd client(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client) serveOne(client.get());
    }
  }
};

SingleInstanceListener::SingleInstanceListener(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

SingleInstanceListener::~SingleInstanceListener() {
  // The byte's value does not matter; its arrival makes poll return in run.
  const char wake = 1;
  (void)!::write(state_->wakeWrite.get(), &wake, 1);
  // The thread works on State through a raw pointer, so it must have ended before state_ is
  // destroyed.
  if (state_->thread.joinable()) state_->thread.join();
  // Removed while the lock is still held, so no later instance's socket is removed by mistake.
  ::unlink(state_->socketPath.c_str());
}

const fs::path& SingleInstanceListener::socketPath() const {
  return state_->socketPath;
}

Result<fs::path> singleInstanceSocketPath() {
  const std::string name = std::string(kSingleInstanceID) + ".sock";
  // An unset or empty variable, or one that names no directory, leads to the private temporary
  // folder. For /run/user/1000 the result is /run/user/1000/com.tarvex.tarvexpdf.sock.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0) {
    std::error_code ec;
    if (fs::is_directory(runtime, ec)) return fs::path(runtime) / name;
  }
  auto root = privateTempRoot();
  if (!root) return std::unexpected(root.error());
  return *root / name;
}

Result<SingleInstanceClaim> claimSingleInstance(
    const SingleInstanceOptions& options, const SecondInstanceData& ours,
    std::function<void(SecondInstanceData)> onSecondInstance) {
  auto state = std::make_unique<SingleInstanceListener::State>();
  state->socketPath = options.socketPath;
  state->onSecondInstance = std::move(onSecondInstance);
  // The flock decides who is first, not the file's existence, so the lock file can stay on disk
  // after the program ends.
  const fs::path lockPath = fs::path(options.socketPath.string() + ".lock");
  // O_CLOEXEC matters for the lock: a program started from here would otherwise inherit the
  // descriptor and keep the lock held after this process has ended.
  state->lock = Fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!state->lock) return fail(ErrorKind::fileSystem, fmt::sprintf(kSocketFormat, errnoText()));
  if (::flock(state->lock.get(), LOCK_EX | LOCK_NB) != 0) {
    // EWOULDBLOCK means that another holder has the lock, which leads to the hand-over; other
    // errors are real failures.
    if (errno != EWOULDBLOCK)
      return fail(ErrorKind::fileSystem, fmt::sprintf(kSocketFormat, errnoText()));
    if (auto sent = handOver(options.socketPath, ours, options.handOverTimeout); !sent) {
      return fail(sent.error().kind, fmt::sprintf(kHandOverFormat, sent.error().message));
    }
    return SingleInstanceClaim{InstanceRole::HandedOver, nullptr};
  }

  // We hold the lock: a socket file still there belongs to an instance that ended badly.
  ::unlink(options.socketPath.c_str());
  auto address = socketAddress(options.socketPath);
  if (!address)
    return fail(address.error().kind, fmt::sprintf(kSocketFormat, address.error().message));
  state->listening = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!state->listening)
    return fail(ErrorKind::fileSystem, fmt::sprintf(kSocketFormat, errnoText()));
  if (::bind(state->listening.get(), reinterpret_cast<const sockaddr*>(&*address),
             sizeof *address) != 0) {
    return fail(ErrorKind::fileSystem, fmt::sprintf(kSocketFormat, errnoText()));
  }
  // Only the user may connect, whatever the folder's own mode (the listener also checks each
  // peer's user).
  if (::chmod(options.socketPath.c_str(), 0600) != 0 || ::listen(state->listening.get(), 8) != 0) {
    ::unlink(options.socketPath.c_str());
    return fail(ErrorKind::fileSystem, fmt::sprintf(kSocketFormat, errnoText()));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    ::unlink(options.socketPath.c_str());
    return fail(ErrorKind::fileSystem, fmt::sprintf(kSocketFormat, errnoText()));
  }
  state->wakeRead = Fd(wake[0]);
  state->wakeWrite = Fd(wake[1]);
  // Taken before `state` is moved into the listener. The move passes on ownership but leaves the
  // State object at the same address, so the thread's pointer stays valid.
  SingleInstanceListener::State* raw = state.get();
  // Started after the descriptors, the callback and the path are set, since run may use them at
  // once.
  state->thread = std::jthread([raw] { raw->run(); });
  return SingleInstanceClaim{InstanceRole::First,
                             std::make_unique<SingleInstanceListener>(std::move(state))};
}

}  // namespace tarvex::shell
