// One field of the application state together with the lock that guards it, lent to code that
// needs that field and nothing else of `App` (the working-file registry, the preview tokens).
//
// The lock is the one the field is documented under (`App::stateMu`, or the owner's own); the
// reference adds no lock of its own. Thread rules: `with` holds the lock only while its function
// runs; that function only reads or changes the field: no event, dialog, rendering, decoding or
// file work under it. The field and its lock must outlive every copy.
#pragma once

#include <mutex>
#include <utility>

namespace tarvex {

template <class T>
class GuardedRef {
 public:
  GuardedRef(std::mutex& mu, T& field) : mu_(&mu), field_(&field) {}

  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(*mu_);
    return std::forward<F>(f)(*field_);
  }

 private:
  std::mutex* mu_;
  T* field_;
};

}  // namespace tarvex
