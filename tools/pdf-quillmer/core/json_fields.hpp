// Reading the fields of a record the page sent: lenient about absent keys (a missing or null
// key leaves the field at its zero value), strict about kinds (a text where a number belongs, a
// fraction where an integer belongs, an `int` field's value past int's range throws
// `std::invalid_argument` naming the field), so the operation table reports which field of which
// argument was wrong.
// Thread rules: a reader borrows its JSON value for its own lifetime.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tarvex {

// Thrown when a list inside a record passes its cap, so the operation table refuses the call as
// "tooLarge" rather than as a malformed argument.
struct TooManyEntries : std::length_error {
  using std::length_error::length_error;
};

// Refuses `list` (the value of `key`) when it holds more than `maxEntries` entries; checked
// before the entries are decoded, so a million of them cost nothing but the check.
template <class Json>
void checkEntries(const Json& list, std::string_view key, size_t maxEntries) {
  if (list.is_array() && list.size() > maxEntries) {
    throw TooManyEntries(
        fmt::format("{}의 항목이 너무 많습니다: {}개 (최대 {}개)", key, list.size(), maxEntries));
  }
}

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

  // A page number, count or index: the code holds these as `int` (as the PDF libraries do), so
  // a value past int's range is refused here rather than wrapped later (4294967298 is never 2).
  void read(std::string_view key, int& out) const {
    const Json* v = find(key);
    if (v == nullptr) return;
    if (v->is_number_unsigned() && !std::in_range<int>(v->template get<uint64_t>())) {
      throw rangeError(key, *v);
    }
    int64_t wide = 0;
    read(key, wide);
    if (!std::in_range<int>(wide)) throw rangeError(key, *v);
    out = static_cast<int>(wide);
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

  static std::invalid_argument rangeError(std::string_view key, const Json& v) {
    return std::invalid_argument(fmt::format("{} 값이 범위를 벗어났습니다: {}", key, v.dump()));
  }

  static std::invalid_argument integerError(std::string_view key, const Json& v) {
    return std::invalid_argument(fmt::format("{} 값이 정수가 아닙니다: {}", key, v.dump()));
  }

  const Json& j_;
};

}  // namespace tarvex
