#include "shell/json_text.hpp"

#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace tarvex::shell {
namespace {

using nlohmann::json;

std::string dumpCompact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Eight bytes at a time: whether any is under 0x20, over 0x7e, a quote or a backslash.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;
constexpr uint64_t zeroByte(uint64_t v) {
  return (v - kOnes) & ~v & kHighs;
}
constexpr bool escapedByte(uint64_t w) {
  const uint64_t under = (w - kOnes * 0x20) & ~w & kHighs;
  const uint64_t high = w & kHighs;
  return (under | high | zeroByte(w ^ (kOnes * 0x7f)) | zeroByte(w ^ (kOnes * '"')) |
          zeroByte(w ^ (kOnes * '\\'))) != 0;
}

// Written by the dump exactly as it is: printable ASCII, no quote, no backslash.
bool plainString(const json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() < kPlainJsonStringBytes) return false;
  size_t at = 0;
  for (; at + sizeof(uint64_t) <= text.size(); at += sizeof(uint64_t)) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (escapedByte(word)) return false;
  }
  for (; at < text.size(); ++at) {
    const auto u = static_cast<unsigned char>(text[at]);
    if (u < 0x20 || u > 0x7e || u == '"' || u == '\\') return false;
  }
  return true;
}

// Only the size is looked at here: whether a long string is plain is found out once, while
// marking it.
bool holdsLongString(const json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().size() >= kPlainJsonStringBytes;
  if (!value.is_structured()) return false;
  for (const auto& child : value)
    if (holdsLongString(child)) return true;
  return false;
}

// A mark no text of an answer holds: a control character (which the dump writes as \u0001)
// and a number drawn once per run.
const std::string& markPrefix() {
  static const std::string prefix = [] {
    std::random_device device;
    const uint64_t drawn = (static_cast<uint64_t>(device()) << 32) ^ device();
    return fmt::format("\x01tarvex-{:016x}-", drawn);
  }();
  return prefix;
}

// `value` with each long plain string replaced by a mark; the strings are listed in the order
// the dump writes them (an object's members in its own order, as the dump walks it).
json marked(const json& value, std::vector<const std::string*>& taken) {
  if (plainString(value)) {
    taken.push_back(&value.get_ref<const std::string&>());
    return markPrefix() + std::to_string(taken.size() - 1);
  }
  if (value.is_object()) {
    json out = json::object();
    for (const auto& [key, child] : value.items()) out[key] = marked(child, taken);
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const auto& child : value) out.push_back(marked(child, taken));
    return out;
  }
  return value;
}

}  // namespace

std::string compactJsonText(const json& value) {
  if (!holdsLongString(value)) return dumpCompact(value);
  std::vector<const std::string*> taken;
  std::string skeleton = dumpCompact(marked(value, taken));
  if (taken.empty()) return skeleton;
  // The dump writes the mark's control character as \u0001.
  const std::string written = "\"\\u0001" + markPrefix().substr(1);
  size_t total = skeleton.size();
  for (const std::string* text : taken) total += text->size();
  std::string out;
  out.reserve(total);
  size_t from = 0;
  for (size_t i = 0; i < taken.size(); ++i) {
    const std::string mark = written + std::to_string(i) + "\"";
    const size_t at = skeleton.find(mark, from);
    // Marks come in the order they were made; one not found would mean the dump walked the
    // value otherwise, and the plain dump is then the safe answer.
    if (at == std::string::npos) return dumpCompact(value);
    out.append(skeleton, from, at - from);
    out += '"';
    out += *taken[i];
    out += '"';
    from = at + mark.size();
  }
  out.append(skeleton, from, std::string::npos);
  return out;
}

}  // namespace tarvex::shell
