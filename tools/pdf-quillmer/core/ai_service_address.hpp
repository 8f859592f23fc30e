// Where the AI clients send their requests in a browser test: the loopback fake that a test
// route of `--test-hooks` names ("http://127.0.0.1:PORT"). The shell installs its service in
// `Services` only where the test routes exist; without one, or while it names no fake, the
// services' fixed https addresses hold.
//
// Thread rules: any task may read; the service guards its own state.
#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace tarvex {

class AIServiceAddress {
 public:
  virtual ~AIServiceAddress() = default;

  // The fake's address, or "" while no fake is named.
  virtual std::string fakeAddress() const = 0;
};

// The address as whoever holds it last set it: the shell's test route, or a bench's own fake.
class HeldAIServiceAddress final : public AIServiceAddress {
 public:
  void set(std::string address) {
    std::lock_guard lock(mu_);
    address_ = std::move(address);
  }
  std::string fakeAddress() const override {
    std::lock_guard lock(mu_);
    return address_;
  }

 private:
  mutable std::mutex mu_;
  std::string address_;
};

}  // namespace tarvex
