// One subsystem's service in `Services`: empty until the subsystem installs it, then kept until
// `Services` goes. A service is never replaced or removed, so a pointer `get` answered stays good
// for the life of `Services`; callers need no lock around their calls.
//
// Thread rules: `get` and `install` may be called from any task; the service guards its own
// state.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace tarvex {

template <class Service>
class ServiceSlot {
 public:
  // The installed service, or null before one is.
  Service* get() const {
    std::lock_guard lock(mu_);
    return service_.get();
  }
  // The installed service; when there is none yet, `make`'s becomes it (once, whoever asks
  // first).
  Service& install(const std::function<std::unique_ptr<Service>()>& make) {
    std::lock_guard lock(mu_);
    if (!service_) service_ = make();
    return *service_;
  }

 private:
  mutable std::mutex mu_;
  std::unique_ptr<Service> service_;
};

}  // namespace tarvex
