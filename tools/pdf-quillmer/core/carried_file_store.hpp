// The files the program carries inside itself, by store path ("plugins/nup-js/plugin.json"):
// the official extensions. The shell installs its store (the embedded assets) in `Services`
// when the program starts; without one the program carries nothing.
//
// Thread rules: the store is fixed when the program is built; any task may read.
#pragma once

#include <optional>
#include <string_view>

namespace tarvex {

class CarriedFileStore {
 public:
  virtual ~CarriedFileStore() = default;

  // The bytes of the carried file at `storePath`, living as long as the program; nothing when
  // there is none.
  virtual std::optional<std::string_view> find(std::string_view storePath) const = 0;
};

}  // namespace tarvex
