// The table of bound operations: every operation the page may call by name.
//
// Each subsystem adds its operations with `add("Name", {"arg", ...}, function)`; the function
// takes `App&` (or, when it needs nothing of the application, not even that) and its positional
// arguments, and answers a value, a Result or nothing. Arguments arrive as a JSON array and are
// decoded strictly: a count or a type that does not fit is an error naming the argument, and
// nothing runs. An exception thrown inside an operation becomes that operation's error.
// Thread rules: the table is filled once at start-up and only read after.
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/app.hpp"

namespace tarvex {

namespace binding {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

std::string argumentError(size_t index, std::string_view name, std::string_view expected);

// Where in `value` a text (a string or an object key, at any depth) holds a NUL character, as a
// JSON pointer ("" for the value itself); nothing when none does. A NUL ends a path for the
// kernel, so "notes.txt\u0000.pdf" would pass every extension check and name "notes.txt".
std::optional<std::string> findNulText(const nlohmann::json& value);
std::string nulTextError(size_t index, std::string_view name, std::string_view where);

// An integer argument as `V`, or an error naming the argument: a fraction, a value outside V's
// range (4294967297 never reads as 1) or a number too large for any integer.
template <std::integral V>
Result<V> decodeInteger(const nlohmann::json& value, size_t index, std::string_view name) {
  const auto outOfRange = [&] {
    return fail(ErrorKind::invalidArgument,
                argumentError(index, name, "범위를 벗어난 정수 " + value.dump()));
  };
  if (value.is_number_unsigned()) {
    const auto u = value.get<uint64_t>();
    if (!std::in_range<V>(u)) return outOfRange();
    return static_cast<V>(u);
  }
  if (value.is_number_integer()) {
    const auto i = value.get<int64_t>();
    if (!std::in_range<V>(i)) return outOfRange();
    return static_cast<V>(i);
  }
  if (value.is_number_float()) {
    // A whole number written as 2.0 is still 2; converting a double beyond int64 would be
    // undefined, so the range is checked on the double first.
    const double d = value.get<double>();
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (std::isfinite(d) && d == std::trunc(d)) {
      if (d >= kLimit || d < -kLimit || !std::in_range<V>(static_cast<int64_t>(d))) {
        return outOfRange();
      }
      return static_cast<V>(static_cast<int64_t>(d));
    }
  }
  return fail(ErrorKind::invalidArgument, argumentError(index, name, "정수"));
}

// A list decoded element by element (std::vector<bool> keeps nlohmann's own decoding).
template <class T>
struct IsElementList : std::false_type {};
template <class T, class A>
struct IsElementList<std::vector<T, A>> : std::bool_constant<!std::is_same_v<T, bool>> {};

// Decodes one positional argument. JSON null reads as the zero value, like a missing key.
template <class T>
Result<T> decodeArgument(const nlohmann::json& value, size_t index, std::string_view name) {
  using V = std::remove_cvref_t<T>;
  if (value.is_null()) return V{};
  if constexpr (std::is_same_v<V, bool>) {
    if (!value.is_boolean())
      return fail(ErrorKind::invalidArgument, argumentError(index, name, "true/false"));
    return value.get<bool>();
  } else if constexpr (std::is_integral_v<V>) {
    return decodeInteger<V>(value, index, name);
  } else if constexpr (std::is_floating_point_v<V>) {
    if (!value.is_number())
      return fail(ErrorKind::invalidArgument, argumentError(index, name, "숫자"));
    return value.get<V>();
  } else if constexpr (std::is_same_v<V, std::string>) {
    if (!value.is_string())
      return fail(ErrorKind::invalidArgument, argumentError(index, name, "문자열"));
    return value.get<std::string>();
  } else if constexpr (IsElementList<V>::value) {
    // Element by element, so a list of integers gets the same range checks as one integer.
    if (!value.is_array())
      return fail(ErrorKind::invalidArgument, argumentError(index, name, "목록"));
    V out;
    out.reserve(value.size());
    for (const auto& element : value) {
      auto decoded = decodeArgument<typename V::value_type>(element, index, name);
      if (!decoded) return std::unexpected(decoded.error());
      out.push_back(std::move(*decoded));
    }
    return out;
  } else {
    try {
      return value.get<V>();
    } catch (const std::exception& e) {
      return fail(ErrorKind::invalidArgument, argumentError(index, name, e.what()));
    }
  }
}

}  // namespace binding

class OperationTable {
 public:
  using Operation = std::function<Result<nlohmann::json>(App&, const nlohmann::json& args)>;

  template <class R, class... Args>
  void add(std::string name, std::array<std::string_view, sizeof...(Args)> argNames,
           R (*fn)(App&, Args...)) {
    addRaw(std::move(name), [fn, argNames](App& app, const nlohmann::json& args) {
      return decodeAndCall<R, Args...>(
          [fn, &app](auto&&... decoded) {
            return fn(app, std::forward<decltype(decoded)>(decoded)...);
          },
          argNames, args, std::index_sequence_for<Args...>{});
    });
  }

  // The same for an operation that needs nothing of App.
  template <class R, class... Args>
  void add(std::string name, std::array<std::string_view, sizeof...(Args)> argNames,
           R (*fn)(Args...)) {
    addRaw(std::move(name), [fn, argNames](App&, const nlohmann::json& args) {
      return decodeAndCall<R, Args...>(
          [fn](auto&&... decoded) { return fn(std::forward<decltype(decoded)>(decoded)...); },
          argNames, args, std::index_sequence_for<Args...>{});
    });
  }

  void addRaw(std::string name, Operation op);

  // Runs `name` with `args` (a JSON array); never throws.
  Result<nlohmann::json> call(App& app, std::string_view name, const nlohmann::json& args) const;

  bool contains(std::string_view name) const { return ops_.find(name) != ops_.end(); }
  std::vector<std::string> names() const;

 private:
  // Decodes the arguments and hands them to `call`; its answer as JSON.
  template <class R, class... Args, class Call, size_t... I>
  static Result<nlohmann::json> decodeAndCall(
      const Call& call, const std::array<std::string_view, sizeof...(Args)>& argNames,
      const nlohmann::json& args, std::index_sequence<I...>) {
    if (!args.is_array() || args.size() != sizeof...(Args)) {
      return fail(ErrorKind::invalidArgument,
                  argumentCountError(sizeof...(Args), args.is_array() ? args.size() : 0));
    }
    // Texts first: a NUL anywhere in an argument refuses the call before any decoding.
    for (size_t i = 0; i < sizeof...(Args); ++i) {
      if (auto where = binding::findNulText(args[i])) {
        return fail(ErrorKind::invalidArgument, binding::nulTextError(i, argNames[i], *where));
      }
    }
    std::tuple<Result<std::remove_cvref_t<Args>>...> decoded{
        binding::decodeArgument<Args>(args[I], I, argNames[I])...};
    Error firstError;
    bool bad = false;
    (
        [&] {
          if (!bad && !std::get<I>(decoded)) {
            bad = true;
            firstError = std::get<I>(decoded).error();
          }
        }(),
        ...);
    if (bad) return std::unexpected(firstError);
    if constexpr (std::is_void_v<R>) {
      call(std::move(*std::get<I>(decoded))...);
      return nlohmann::json(nullptr);
    } else if constexpr (binding::IsResult<R>::value) {
      auto out = call(std::move(*std::get<I>(decoded))...);
      if (!out) return std::unexpected(out.error());
      if constexpr (std::is_void_v<typename R::value_type>) {
        return nlohmann::json(nullptr);
      } else {
        return nlohmann::json(std::move(*out));
      }
    } else {
      return nlohmann::json(call(std::move(*std::get<I>(decoded))...));
    }
  }

  static std::string argumentCountError(size_t expected, size_t got);

  std::map<std::string, Operation, std::less<>> ops_;
};

}  // namespace tarvex
