// The table of bound operations: every operation the page may call by name.
//
// Each subsystem adds its operations with `add("Name", {"arg", ...}, function)`; the function
// takes `App&` (or, when it needs nothing of the application, not even that) and its positional
// arguments, and answers a value, a Result or nothing. Arguments arrive as a JSON array and are
// decoded strictly: a count or a type that does not fit is an error naming the argument, and
// nothing runs. An exception thrown inside an operation becomes that operation's error.
//
// Every list argument is named with the most entries it may hold (`binding::list("items",
// kMax)`); adding an operation whose list has no cap throws, so none can be forgotten. A longer
// list is refused ("tooLarge", naming the argument and the cap) before anything is decoded, and
// the page reads the caps (`listCaps`) to refuse such a call before sending it.
// Thread rules: the table is filled once at start-up and only read after.
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/json_fields.hpp"

namespace tarvex {

namespace binding {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

std::string argumentError(size_t index, std::string_view name, std::string_view expected);

// One positional argument as the table knows it: its name and, for a list, the most entries it
// may hold. A plain name converts, so `{"path", "start"}` still names two arguments.
struct Argument {
  std::string_view name;
  size_t maxEntries = 0;  // lists only

  constexpr Argument(const char* argName) : name(argName) {}
  constexpr Argument(std::string_view argName, size_t cap) : name(argName), maxEntries(cap) {}
};

// A list argument of at most `maxEntries` entries.
constexpr Argument list(std::string_view name, size_t maxEntries) {
  return Argument(name, maxEntries);
}

// "인자 1(items)의 항목이 너무 많습니다: 200001개 (최대 200000개)"; the page words it the same.
std::string tooManyEntriesError(size_t index, std::string_view name, size_t entries,
                                size_t maxEntries);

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

template <class T>
inline constexpr bool kIsList = IsElementList<T>::value;
template <class A>
inline constexpr bool kIsList<std::vector<bool, A>> = true;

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
    } catch (const TooManyEntries& e) {
      return fail(ErrorKind::tooLarge, argumentError(index, name, e.what()));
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
  void add(std::string name, std::array<binding::Argument, sizeof...(Args)> argNames,
           R (*fn)(App&, Args...)) {
    noteCaps<Args...>(name, argNames, std::index_sequence_for<Args...>{});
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
  void add(std::string name, std::array<binding::Argument, sizeof...(Args)> argNames,
           R (*fn)(Args...)) {
    noteCaps<Args...>(name, argNames, std::index_sequence_for<Args...>{});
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

  // How many arguments `name` takes; nothing for an unknown or a raw operation.
  std::optional<size_t> arity(std::string_view name) const;

  // The caps of the list arguments, for the page: {"Name": [{"index", "name", "max"}, ...]},
  // only operations that take a list.
  nlohmann::json listCaps() const;

  // Counts the entries of `name`'s list arguments in the request body `body` (a JSON array of
  // the arguments) without building it, and refuses a list past its cap as the decoder would
  // ("tooLarge", naming the argument and the cap): a million-entry call is turned away for
  // the cost of reading its bytes, not of a document of a million records. A body that is no
  // JSON, an unknown operation or one without lists passes; the parse and the call say why.
  [[nodiscard]] Status checkListLengths(std::string_view name, const std::string& body) const;

 private:
  struct ListCap {
    size_t index;
    std::string name;
    size_t maxEntries;
  };

  // Records the caps of `name`'s list arguments; throws std::logic_error for a list argument
  // without a cap or a cap on an argument that is no list.
  template <class... Args, size_t... I>
  void noteCaps(const std::string& name,
                const std::array<binding::Argument, sizeof...(Args)>& argNames,
                std::index_sequence<I...>) {
    std::vector<ListCap> caps;
    (
        [&] {
          constexpr bool isList = binding::kIsList<std::remove_cvref_t<Args>>;
          const binding::Argument& arg = argNames[I];
          if (isList != (arg.maxEntries > 0)) throwCapMismatch(name, arg.name, isList);
          if (isList) caps.push_back({I, std::string(arg.name), arg.maxEntries});
        }(),
        ...);
    if (!caps.empty()) caps_[name] = std::move(caps);
    arities_[name] = sizeof...(Args);
  }

  [[noreturn]] static void throwCapMismatch(std::string_view op, std::string_view arg, bool isList);

  // Decodes the arguments and hands them to `call`; its answer as JSON.
  template <class R, class... Args, class Call, size_t... I>
  static Result<nlohmann::json> decodeAndCall(
      const Call& call, const std::array<binding::Argument, sizeof...(Args)>& argNames,
      const nlohmann::json& args, std::index_sequence<I...>) {
    if (!args.is_array() || args.size() != sizeof...(Args)) {
      return fail(ErrorKind::invalidArgument,
                  argumentCountError(sizeof...(Args), args.is_array() ? args.size() : 0));
    }
    // List lengths first: a list past its cap is refused before any entry is looked at.
    for (size_t i = 0; i < sizeof...(Args); ++i) {
      const size_t cap = argNames[i].maxEntries;
      if (cap > 0 && args[i].is_array() && args[i].size() > cap) {
        return fail(ErrorKind::tooLarge,
                    binding::tooManyEntriesError(i, argNames[i].name, args[i].size(), cap));
      }
    }
    // Texts next: a NUL anywhere in an argument refuses the call before any decoding.
    for (size_t i = 0; i < sizeof...(Args); ++i) {
      if (auto where = binding::findNulText(args[i])) {
        return fail(ErrorKind::invalidArgument, binding::nulTextError(i, argNames[i].name, *where));
      }
    }
    std::tuple<Result<std::remove_cvref_t<Args>>...> decoded{
        binding::decodeArgument<Args>(args[I], I, argNames[I].name)...};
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
  std::map<std::string, std::vector<ListCap>, std::less<>> caps_;
  std::map<std::string, size_t, std::less<>> arities_;
};

}  // namespace tarvex
