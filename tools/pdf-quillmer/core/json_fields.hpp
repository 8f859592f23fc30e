// Reading the fields of a record the page sent: lenient about absent keys (a missing or null
// key leaves the field at its zero value), strict about kinds (a text where a number belongs, a
// fraction where an integer belongs throws `std::invalid_argument` naming the field), so the
// operation table reports which field of which argument was wrong.
// Thread rules: a reader borrows its JSON value for its own lifetime.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tarvex {

// Reads the fields of one record, leniently about absent keys and strictly about their kinds.
template <class Json>
class FieldReader {
 public:
  FieldReader(const Json& j, std::string_view record) : j_(j) {
    if (!j.is_object() && !j.is_null()) {
      throw std::invalid_argument(
          fmt::format("{}: 객체가 아닙니다 (받은 형식: {})", record, j.type_name()));
    }
  }

  void read(std::string_view key, std::string& out) const {
    const Json* v = find(key);
    if (v == nullptr) return;
    if (!v->is_string()) throw kindError(key, "문자열", *v);
    out = v->template get<std::string>();
  }

  void read(std::string_view key, bool& out) const {
    const Json* v = find(key);
    if (v == nullptr) return;
    if (!v->is_boolean()) throw kindError(key, "true/false", *v);
    out = v->template get<bool>();
  }

  void read(std::string_view key, double& out) const {
    const Json* v = find(key);
    if (v == nullptr) return;
    if (!v->is_number()) throw kindError(key, "숫자", *v);
    out = v->template get<double>();
  }

  void read(std::string_view key, int64_t& out) const {
    const Json* v = find(key);
    if (v == nullptr) return;
    if (v->is_number_unsigned()) {
      const auto u = v->template get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        throw integerError(key, *v);
      }
      out = static_cast<int64_t>(u);
    } else if (v->is_number_integer()) {
      out = v->template get<int64_t>();
    } else if (v->is_number_float()) {
      // A whole number written as 2.0 is still the integer 2; 1.5 is not a page number.
      const double d = v->template get<double>();
      constexpr double kLimit = 9223372036854775808.0;  // 2^63
      if (!std::isfinite(d) || d != std::trunc(d) || d >= kLimit || d < -kLimit) {
        throw integerError(key, *v);
      }
      out = static_cast<int64_t>(d);
    } else {
      throw kindError(key, "정수", *v);
    }
  }

 private:
  const Json* find(std::string_view key) const {
    if (!j_.is_object()) return nullptr;
    auto it = j_.find(key);
    if (it == j_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  static std::invalid_argument kindError(std::string_view key, std::string_view expected,
                                         const Json& v) {
    return std::invalid_argument(
        fmt::format("{} 값의 형식이 올바르지 않습니다 (필요: {}, 받은 형식: {})", key, expected,
                    v.type_name()));
  }

  static std::invalid_argument integerError(std::string_view key, const Json& v) {
    return std::invalid_argument(fmt::format("{} 값이 정수가 아닙니다: {}", key, v.dump()));
  }

  const Json& j_;
};

}  // namespace tarvex
