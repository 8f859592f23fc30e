/*
 * Runs operations by name and refuses calls whose arguments break the table's rules. Registration
 * fills three maps keyed by operation name: the callables, the list caps and the argument counts.
 * A request body can first go through checkListLengths, which counts list entries while streaming
 * the text; the parsed arguments then go to call, whose bound wrapper checks count, caps and NULs
 * before decoding. The error texts built here are shared by both stages, so a refusal reads the
 * same from either.
 */
#include "core/operation_table.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <fmt/format.h>

namespace tarvex {

namespace binding {

// `index` is zero-based, but the message counts from one: index 0 named items reads "인자 1(items)".
std::string argumentError(size_t index, std::string_view name, std::string_view expected) {
  return fmt::format("인자 {}({})의 형식이 올바르지 않습니다: {}", index + 1, name, expected);
}

std::string tooManyEntriesError(size_t index, std::string_view name, size_t entries,
                                size_t maxEntries) {
  return fmt::format("인자 {}({})의 항목이 너무 많습니다: {}개 (최대 {}개)", index + 1, name,
                     entries, maxEntries);
}

std::optional<std::string> findNulText(const nlohmann::json& value) {
  const auto hasNul = [](std::string_view text) {
    return text.find('\0') != std::string_view::npos;
  };
  // An explicit stack: a hostile body may nest arrays deep enough to exhaust a recursion.
  struct Frame {
    // Points into the caller's document instead of copying it, so the document must stay unchanged
    // during the walk.
    const nlohmann::json* value;
    std::string pointer;
  };
  std::vector<Frame> stack{{&value, ""}};
  while (!stack.empty()) {
    // Moved out before the pop, which destroys the slot; later pushes may also reallocate the
    // stack.
    Frame frame = std::move(stack.back());
    stack.pop_back();
    const nlohmann::json& v = *frame.value;
    if (v.is_string()) {
      if (hasNul(v.get_ref<const std::string&>())) return frame.pointer;
    } else if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string pointer = frame.pointer + "/" + it.key();
        // Keys are tested as they are met, values only when popped. The last pushed is popped
        // first, so with NULs in both entries of a two-string array the answer is "/1", not "/0".
        if (hasNul(it.key())) return pointer;
        stack.push_back({&it.value(), pointer});
      }
    } else if (v.is_array()) {
      for (size_t i = 0; i < v.size(); ++i) {
        stack.push_back({&v[i], frame.pointer + "/" + std::to_string(i)});
      }
    }
  }
  return std::nullopt;
}

std::string nulTextError(size_t index, std::string_view name, std::string_view where) {
  std::string printable(where);
  // The pointer contains the offending key itself, NUL included; a key "file\0Path" in entry 0 is
  // shown as "/0/file?Path".
  std::replace(printable.begin(), printable.end(), '\0', '?');
  return argumentError(index, name,
                       printable.empty()
                           ? std::string("문자열에 NUL 문자가 있습니다")
                           : fmt::format("{}의 문자열에 NUL 문자가 있습니다", printable));
}

}  // namespace binding

std::string OperationTable::argumentCountError(size_t expected, size_t got) {
  return fmt::format("인자 개수가 맞지 않습니다: {}개가 필요한데 {}개를 받았습니다", expected, got);
}

// Reached from noteCaps, which runs before addRaw, so an operation with mismatched caps never
// enters the table.
void OperationTable::throwCapMismatch(std::string_view op, std::string_view arg, bool isList) {
  throw std::logic_error(
      isList ? fmt::format("{}의 목록 인자 {}에 항목 상한이 없습니다", op, arg)
             : fmt::format("{}의 인자 {}는 목록이 아닌데 상한이 있습니다", op, arg));
}

std::optional<size_t> OperationTable::arity(std::string_view name) const {
  const auto it = arities_.find(name);
  if (it == arities_.end()) return std::nullopt;
  return it->second;
}

namespace {

// A SAX pass over a call's body that counts the entries of each argument that is an array,
// keeping nothing but the counts: the top-level array is depth 1, its arguments' entries depth 2.
class ListEntryCounter {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  // One slot per declared argument; entries of surplus arguments are ignored, and the argument
  // count check refuses such a call later.
  explicit ListEntryCounter(size_t arity) : counts_(arity, 0) {}

  const std::vector<size_t>& counts() const { return counts_; }

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(number_integer_t) { return value(); }
  bool number_unsigned(number_unsigned_t) { return value(); }
  bool number_float(number_float_t, const string_t&) { return value(); }
  bool string(string_t&) { return value(); }
  bool binary(binary_t&) { return value(); }
  // A key is no value of its own: the member's value reports itself in the next event.
  bool key(string_t&) { return true; }
  bool start_object(size_t) { return open(false); }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(true); }
  bool end_array() { return close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::json::exception&) { return false; }

 private:
  // A value begins at the current depth.
  bool value() {
    // For [[7, [1, 2]], "x"] the outer bracket arrives at depth 0 and counts nothing. The inner
    // list starts argument 1, then 7 and [1, 2] make its count 2; the numbers 1 and 2 lie at depth
    // 3 and are skipped, and "x" starts argument 2.
    if (depth_ == 1) {
      ++argument_;  // the next argument
    } else if (depth_ == 2 && argumentIsArray_ && argument_ >= 1 && argument_ <= counts_.size()) {
      ++counts_[argument_ - 1];
    }
    return true;
  }
  bool open(bool isArray) {
    // Counted before the depth rises, because a container is itself one entry of the level that
    // holds it.
    value();
    ++depth_;
    // Set only when an argument itself opens, so nested containers leave it alone. It keeps the
    // members of an object argument, also at depth 2, from counting as list entries.
    if (depth_ == 2) argumentIsArray_ = isArray;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::vector<size_t> counts_;
  size_t depth_ = 0;
  size_t argument_ = 0;  // 1-based once the first argument began
  bool argumentIsArray_ = false;
};

}  // namespace

Status OperationTable::checkListLengths(std::string_view name, const std::string& body) const {
  const auto caps = caps_.find(name);
  const auto arity = arities_.find(name);
  if (caps == caps_.end() || arity == arities_.end()) return ok();
  ListEntryCounter counter(arity->second);
  // A body that does not parse is the parse's to report; the counts read so far still hold.
  (void)nlohmann::json::sax_parse(body, &counter);
  for (const ListCap& cap : caps->second) {
    const size_t entries = cap.index < counter.counts().size() ? counter.counts()[cap.index] : 0;
    // A list exactly at its cap passes. Caps are tried in argument order, so with two lists too
    // long the earlier one is named, as in the decoder.
    if (entries > cap.maxEntries) {
      return fail(ErrorKind::tooLarge,
                  binding::tooManyEntriesError(cap.index, cap.name, entries, cap.maxEntries));
    }
  }
  return ok();
}

nlohmann::json OperationTable::listCaps() const {
  nlohmann::json out = nlohmann::json::object();
  // Operations without lists have no entry in caps_, since noteCaps stores only non-empty cap
  // sets.
  for (const auto& [name, caps] : caps_) {
    nlohmann::json list = nlohmann::json::array();
    for (const ListCap& cap : caps) {
      list.push_back({{"index", cap.index}, {"name", cap.name}, {"max", cap.maxEntries}});
    }
    out[name] = std::move(list);
  }
  return out;
}

void OperationTable::addRaw(std::string name, Operation op) {
  // Assignment, so adding a name again replaces its earlier callable.
  ops_[std::move(name)] = std::move(op);
}

Result<nlohmann::json> OperationTable::call(App& app, std::string_view name,
                                            const nlohmann::json& args) const {
  auto it = ops_.find(name);
  if (it == ops_.end())
    return fail(ErrorKind::notFound, fmt::format("알 수 없는 작업입니다: {}", name));
  try {
    // An error the operation returns passes through with its own kind; only exceptions become
    // internal errors.
    return it->second(app, args);
  } catch (const std::exception& e) {
    return fail(ErrorKind::internal, fmt::format("{} 중 오류: {}", name, e.what()));
  } catch (...) {
    return fail(ErrorKind::internal, fmt::format("{} 중 오류: 알 수 없는 예외", name));
  }
}

std::vector<std::string> OperationTable::names() const {
  std::vector<std::string> out;
  out.reserve(ops_.size());
  // The map is ordered, so the names come out sorted rather than in registration order.
  for (const auto& [name, op] : ops_) out.push_back(name);
  return out;
}

}  // namespace tarvex
