// The single-instance lock: only the first start of the program opens a window; a later start
// hands its arguments and working folder to it and ends.
//
// The lock is a Unix-domain socket in the user's runtime folder ($XDG_RUNTIME_DIR, which only
// the user can enter; else the private temporary folder). Who holds an exclusive flock on the
// file beside the socket is the first instance: it replaces any socket file a crashed instance
// left behind and listens. A later start fails to take the lock, connects, sends one JSON
// message {"args": [...], "workingDirectory": "..."} and waits for the answer "ok". The listener
// accepts only peers of the same user, reads at most 1 MiB per message within a deadline and
// ignores anything it cannot read.
//
// Thread rules: the listener runs a thread of its own and calls `onSecondInstance` there, one
// message at a time; the callback must not wait for the listener's destruction. Destroying the
// listener stops that thread, removes the socket and releases the lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tarvex::shell {

// A reverse-domain text of the maker and the product; names the socket.
inline constexpr std::string_view kSingleInstanceID = "com.tarvex.tarvexpdf";

// What a later start hands over: its arguments after the program name and its working folder.
struct SecondInstanceData {
  std::vector<std::string> args;
  std::string workingDirectory;

  bool operator==(const SecondInstanceData&) const = default;
};

// "<runtime folder>/com.tarvex.tarvexpdf.sock"; nothing is created except the private
// temporary folder when it is the fallback.
[[nodiscard]] Result<std::filesystem::path> singleInstanceSocketPath();

class SingleInstanceListener;

enum class InstanceRole {
  First,       // this process holds the lock and listens
  HandedOver,  // the running instance received our data; this process should end
};

struct SingleInstanceClaim {
  InstanceRole role = InstanceRole::First;
  std::unique_ptr<SingleInstanceListener> listener;  // set for InstanceRole::First
};

struct SingleInstanceOptions {
  std::filesystem::path socketPath;
  // How long a later start tries to reach the running instance (which may be just starting).
  std::chrono::milliseconds handOverTimeout{5000};
};

// Takes the lock and listens, or hands `ours` to the instance holding it. Fails when the socket
// cannot be made, or when the running instance did not answer in time ("실행 중인 타르벡스 PDF에
// 파일을 넘기지 못했습니다: %s").
[[nodiscard]] Result<SingleInstanceClaim> claimSingleInstance(
    const SingleInstanceOptions& options, const SecondInstanceData& ours,
    std::function<void(SecondInstanceData)> onSecondInstance);

class SingleInstanceListener {
 public:
  struct State;  // the descriptors and the thread; made only by claimSingleInstance

  explicit SingleInstanceListener(std::unique_ptr<State> state);
  ~SingleInstanceListener();
  SingleInstanceListener(const SingleInstanceListener&) = delete;
  SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;

  const std::filesystem::path& socketPath() const;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tarvex::shell
