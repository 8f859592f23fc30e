/*
 * Compares compactJsonText with nlohmann's own dump, text for text, over values that take the fast
 * path, miss it or mix both. The long strings sit at or near kPlainJsonStringBytes, and one byte
 * is changed at a chosen place to make a string unfit for copying.
 */
#include "shell/json_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tarvex::shell {
namespace {

using nlohmann::json;

std::string base64Like(size_t n, char salt) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s(n, 'A');
  // 7 and 64 share no factor, so 64 steps visit the whole alphabet; salt 0 starts A, H, O.
  // Different salts keep strings in one value distinct, so a swap would show.
  for (size_t i = 0; i < n; ++i) s[i] = kAlphabet[(i * 7 + static_cast<size_t>(salt)) % 64];
  s.back() = '=';
  return s;
}

TEST(CompactJsonText, WritesWhatTheDumpWrites) {
  const size_t big = kPlainJsonStringBytes;
  std::string quoted = base64Like(big, 1);
  quoted[big / 2] = '"';
  std::string slashed = base64Like(big, 2);
  slashed[3] = '\\';
  std::string korean = base64Like(big, 3) + "쪽";
  std::string control = base64Like(big, 4);
  // The string after this one in its case is still plain, so one value mixes a dumped and a copied
  // string.
  control[10] = '\x01';
  std::string broken = base64Like(big, 5);
  broken[7] = static_cast<char>(0xff);
  // Past the last whole eight bytes, and in the middle of a word.
  std::string deleted = base64Like(big + 5, 14);
  // The size is 16389, so whole words end at 16384 and index 16387 falls to the byte-by-byte loop.
  deleted[big + 3] = '\x7f';
  std::string spaced = base64Like(big, 15);
  // Index 21 is in the third word (bytes 16 to 23), and 0x1f is the highest value below the space.
  spaced[21] = '\x1f';
  const struct {
    const char* name;
    json value;
  } cases[] = {
      {"no long string", json{{"pageNo", 1}, {"scale", 0.125}, {"name", "a \"b\" 쪽"}}},
      {"one render",
       json::array(
           {json{{"pageNo", 1}, {"mimeType", "image/x-rgba"}, {"data", base64Like(big, 0)}}})},
      {"several, nested and in member order",
       json{{"z", base64Like(big + 3, 6)},
            {"a", json::array({base64Like(big * 2, 7), "short", nullptr, 2.5})},
            {"m", json{{"k", base64Like(big + 1, 8)}, {"n", true}}}}},
      {"just under the length", json{{"data", base64Like(big - 1, 9)}}},
      {"a quote", json{{"data", quoted}}},
      {"a backslash", json{{"data", slashed}}},
      {"non-ASCII", json{{"data", korean}}},
      {"a control character", json{{"data", control}, {"next", base64Like(big, 10)}}},
      {"invalid UTF-8, replaced", json{{"data", broken}, {"next", base64Like(big, 11)}}},
      {"a DEL in the tail", json{{"data", deleted}}},
      {"a unit separator", json{{"data", spaced}}},
      {"a bare long string", json(base64Like(big, 12))},
      {"a text that looks like a mark",
       json{{"a", "\"\\u0001tarvex-0-0\""}, {"b", base64Like(big, 13)}}},
  };
  for (const auto& c : cases) {
    const std::string want = c.value.dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(compactJsonText(c.value), want) << c.name;
  }
}

}  // namespace
}  // namespace tarvex::shell
