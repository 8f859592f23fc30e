// Reading the option records of this folder's operations from the page's JSON: lenient about
// absent keys (they keep their zero value), strict about kinds. A value of the wrong kind, or a
// fractional number where a whole number is expected, throws std::invalid_argument naming the
// field, which the operation table reports as the argument's error.
// Thread rules: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvex::pageops {

class OptionFields {
 public:
  // `record` names the record in errors; anything but an object or null throws.
  OptionFields(const nlohmann::json& j, std::string_view record);

  void read(std::string_view key, double& out) const;
  void read(std::string_view key, int64_t& out) const;
  // A page number, count or index, held as `int`: a value past int's range is refused.
  void read(std::string_view key, int& out) const;
  void read(std::string_view key, bool& out) const;
  void read(std::string_view key, std::string& out) const;

 private:
  const nlohmann::json* find(std::string_view key) const;

  const nlohmann::json& j_;
  std::string record_;
};

}  // namespace tarvex::pageops
