/*
 * Reads typed option values out of a JSON object, treating absent and null keys alike: the
 * caller's variable keeps the value it had, so defaults are set before reading. Each read looks
 * its key up through find, checks the JSON type, and assigns only once the value has passed. A
 * wrong type or an unusable number throws std::invalid_argument naming record and key.
 */
#include "pageops/option_fields.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

namespace tarvex::pageops {
namespace {

std::invalid_argument kindError(std::string_view record, std::string_view key,
                                std::string_view expected, const nlohmann::json& v) {
  return std::invalid_argument(
      fmt::format("{}.{} 값의 형식이 올바르지 않습니다 (필요: {}, 받은 형식: {})", record, key,
                  expected, v.type_name()));
}

}  // namespace

OptionFields::OptionFields(const nlohmann::json& j, std::string_view record)
    : j_(j), record_(record) {
  // A null record passes and acts as an empty one, since find then returns nullptr for every key.
  if (!j.is_object() && !j.is_null()) {
    throw std::invalid_argument(
        fmt::format("{}: 객체가 아닙니다 (받은 형식: {})", record, j.type_name()));
  }
}

const nlohmann::json* OptionFields::find(std::string_view key) const {
  if (!j_.is_object()) return nullptr;
  const auto it = j_.find(key);
  // The pointer returned below refers into j_, so it must not outlive that JSON value.
  if (it == j_.end() || it->is_null()) return nullptr;
  return &*it;
}

void OptionFields::read(std::string_view key, double& out) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return;
  if (!v->is_number()) throw kindError(record_, key, "숫자", *v);
  out = v->get<double>();
}

void OptionFields::read(std::string_view key, int64_t& out) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return;
  if (v->is_number_integer()) {
    // Unsigned values past int64 are no page number either.
    if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      throw std::invalid_argument(
          fmt::format("{}.{} 값이 정수가 아닙니다: {}", record_, key, v->dump()));
    }
    out = v->get<int64_t>();
    return;
  }
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // The upper bound is exclusive because INT64_MAX has no exact double, while -2^63 has one and
    // is allowed. So 3.0 reads as 3, but 3.5 and 2^63 throw, and the cast never overflows.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (std::isfinite(d) && d == std::trunc(d) && d < kLimit && d >= -kLimit) {
      out = static_cast<int64_t>(d);
      return;
    }
    throw std::invalid_argument(
        fmt::format("{}.{} 값이 정수가 아닙니다: {}", record_, key, v->dump()));
  }
  throw kindError(record_, key, "정수", *v);
}

void OptionFields::read(std::string_view key, int& out) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return;
  const auto outOfRange = [&] {
    return std::invalid_argument(
        fmt::format("{}.{} 값이 범위를 벗어났습니다: {}", record_, key, v->dump()));
  };
  // Checked before the int64_t read so that a huge unsigned value is reported as out of range, not
  // as a non-integer.
  if (v->is_number_unsigned() && !std::in_range<int>(v->get<uint64_t>())) throw outOfRange();
  int64_t wide = 0;
  read(key, wide);
  // Catches what the first check lets through: negatives below int's range and whole floats such
  // as 1e10.
  if (!std::in_range<int>(wide)) throw outOfRange();
  out = static_cast<int>(wide);
}

void OptionFields::read(std::string_view key, bool& out) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return;
  if (!v->is_boolean()) throw kindError(record_, key, "true/false", *v);
  out = v->get<bool>();
}

void OptionFields::read(std::string_view key, std::string& out) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return;
  if (!v->is_string()) throw kindError(record_, key, "문자열", *v);
  out = v->get<std::string>();
}

}  // namespace tarvex::pageops
