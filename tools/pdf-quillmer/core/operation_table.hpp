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
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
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
    if (value.is_number_integer()) return value.get<V>();
    if (value.is_number_float()) {
      const double d = value.get<double>();
      if (d == static_cast<double>(static_cast<int64_t>(d))) return static_cast<V>(d);
    }
    return fail(ErrorKind::invalidArgument, argumentError(index, name, "정수"));
  } else if constexpr (std::is_floating_point_v<V>) {
    if (!value.is_number())
      return fail(ErrorKind::invalidArgument, argumentError(index, name, "숫자"));
    return value.get<V>();
  } else if constexpr (std::is_same_v<V, std::string>) {
    if (!value.is_string())
      return fail(ErrorKind::invalidArgument, argumentError(index, name, "문자열"));
    return value.get<std::string>();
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
