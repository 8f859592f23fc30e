#include "core/operation_table.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/page_item.hpp"

namespace tarvex {
namespace {

// Operations that answer what they were given, one per argument shape the program binds.
std::string echoText(std::string path) {
  return path;
}
int64_t echoInt(int start) {
  return start;
}
int64_t echoInt64(int64_t value) {
  return value;
}
int64_t echoUnsigned(uint16_t value) {
  return value;
}
size_t echoItems(std::vector<PageItem> items, std::string path) {
  return items.size() + path.size();
}
size_t echoTexts(std::vector<std::string> paths) {
  return paths.size();
}
int64_t sumInts(std::vector<int> values) {
  int64_t sum = 0;
  for (int v : values) sum += v;
  return sum;
}

// A record whose own list is capped at 2, as records decode their lists.
struct Capped {
  size_t entries = 0;
};
void from_json(const nlohmann::json& j, Capped& c) {
  checkEntries(j.at("list"), "list", 2);
  c.entries = j.at("list").size();
}
size_t echoRecord(Capped c) {
  return c.entries;
}

class OperationTableTest : public ::testing::Test {
 protected:
  OperationTableTest() {
    table_.add("Text", {"path"}, &echoText);
    table_.add("Int", {"start"}, &echoInt);
    table_.add("Int64", {"value"}, &echoInt64);
    table_.add("Unsigned", {"value"}, &echoUnsigned);
    table_.add("Items", {binding::list("items", 3), "path"}, &echoItems);
    table_.add("Texts", {binding::list("paths", 1000)}, &echoTexts);
    table_.add("Ints", {binding::list("values", 1000)}, &sumInts);
    table_.add("Record", {"item"}, &echoRecord);
  }

  Result<nlohmann::json> call(std::string_view name, std::string_view argsJson) {
    return table_.call(app_, name, nlohmann::json::parse(argsJson));
  }

  App app_;
  OperationTable table_;
};

// A NUL ends a path for the kernel: "notes.txt\0.pdf" passes every ".pdf" check and names
// notes.txt. Refused wherever it sits, with the argument's name, before anything runs.
TEST_F(OperationTableTest, RefusesANulInAnyTextNamingTheArgument) {
  struct Case {
    std::string_view name;
    std::string_view op;
    std::string_view args;
    std::string_view mentions;  // besides the argument's name
  } cases[] = {
      {"plain path", "Text", R"(["/home/u/secret.txt\u0000.pdf"])", "path"},
      {"field of a record", "Items",
       R"([[{"filePath": "a.pdf"}, {"filePath": "n.txt\u0000.pdf"}], "/out.pdf"])", "/1/filePath"},
      {"key of a record", "Items", R"([[{"file\u0000Path": "a.pdf"}], "/out.pdf"])", "items"},
      {"second argument", "Items", R"([[], "/home/u/notes.txt\u0000.pdf"])", "path"},
      {"element of a list", "Texts", R"([["a.pdf", "b\u0000.pdf"]])", "/1"},
  };
  for (const auto& c : cases) {
    auto out = call(c.op, c.args);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().kind, ErrorKind::invalidArgument) << c.name;
    EXPECT_NE(out.error().message.find("NUL"), std::string::npos)
        << c.name << ": " << out.error().message;
    EXPECT_NE(out.error().message.find(c.mentions), std::string::npos)
        << c.name << ": " << out.error().message;
  }
  // The near miss: the same texts without the NUL run.
  EXPECT_EQ(call("Text", R"(["/home/u/secret.txt.pdf"])").value(), "/home/u/secret.txt.pdf");
  EXPECT_EQ(call("Texts", R"([["a.pdf", "b.pdf"]])").value(), 2);
}

TEST_F(OperationTableTest, IntegersOutsideTheirTypeAreErrorsNamingTheArgument) {
  struct Case {
    std::string_view name;
    std::string_view op;
    std::string_view args;
    std::optional<int64_t> answer;  // nothing: refused, naming `argument`
    std::string_view argument;
  } cases[] = {
      {"2^32 + 1 never reads as 1", "Int", "[4294967297]", std::nullopt, "start"},
      {"int max", "Int", "[2147483647]", 2147483647, ""},
      {"int min", "Int", "[-2147483648]", -2147483648LL, ""},
      {"below int min", "Int", "[-2147483649]", std::nullopt, "start"},
      {"whole float", "Int", "[3.0]", 3, ""},
      {"fraction", "Int", "[2.5]", std::nullopt, "start"},
      {"float beyond any integer", "Int", "[1e300]", std::nullopt, "start"},
      {"float beyond int", "Int", "[4294967297.0]", std::nullopt, "start"},
      {"int64 max", "Int64", "[9223372036854775807]", INT64_MAX, ""},
      {"2^63 as unsigned", "Int64", "[9223372036854775808]", std::nullopt, "value"},
      {"2^64 - 1", "Int64", "[18446744073709551615]", std::nullopt, "value"},
      {"negative for unsigned", "Unsigned", "[-1]", std::nullopt, "value"},
      {"unsigned max", "Unsigned", "[65535]", 65535, ""},
      {"unsigned overflow", "Unsigned", "[65536]", std::nullopt, "value"},
      {"list element out of range", "Ints", "[[1, 4294967297]]", std::nullopt, "values"},
      {"list in range", "Ints", "[[1, -2, 3]]", 2, ""},
  };
  for (const auto& c : cases) {
    auto out = call(c.op, c.args);
    if (c.answer) {
      ASSERT_TRUE(out) << c.name << ": " << out.error().message;
      EXPECT_EQ(out->get<int64_t>(), *c.answer) << c.name;
    } else {
      ASSERT_FALSE(out) << c.name << " answered " << out->dump();
      EXPECT_EQ(out.error().kind, ErrorKind::invalidArgument) << c.name;
      EXPECT_NE(out.error().message.find(c.argument), std::string::npos)
          << c.name << ": " << out.error().message;
    }
  }
}

// A list past its cap is refused as too large before any entry is decoded: the entries here
// are of the wrong kind, which at the cap is what the refusal names instead.
TEST_F(OperationTableTest, ListsPastTheirCapAreRefusedBeforeTheirEntries) {
  struct Case {
    std::string_view name;
    std::string_view op;
    std::string_view args;
    std::optional<ErrorKind> refusal;  // nothing: answered
    std::string_view mentions;
  } cases[] = {
      {"at the cap", "Items", R"([[{}, {}, {}], "/o.pdf"])", std::nullopt, ""},
      {"one past the cap", "Items", R"([[{}, {}, {}, {}], "/o.pdf"])", ErrorKind::tooLarge,
       "인자 1(items)의 항목이 너무 많습니다: 4개 (최대 3개)"},
      {"past the cap, entries never read", "Items", R"([[1, 2, 3, 4], "/o.pdf"])",
       ErrorKind::tooLarge, "(최대 3개)"},
      {"at the cap, entries read", "Items", R"([[1, 2, 3], "/o.pdf"])", ErrorKind::invalidArgument,
       "items"},
      {"a list inside a record at its cap", "Record", R"([{"list": [1, 2]}])", std::nullopt, ""},
      {"a list inside a record past its cap", "Record", R"([{"list": [1, 2, 3]}])",
       ErrorKind::tooLarge, "인자 1(item)의 형식이 올바르지 않습니다: list의 항목이 너무 많습니다"},
  };
  for (const auto& c : cases) {
    auto out = call(c.op, c.args);
    if (!c.refusal) {
      EXPECT_TRUE(out) << c.name << ": " << out.error().message;
      continue;
    }
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().kind, *c.refusal) << c.name << ": " << out.error().message;
    EXPECT_NE(out.error().message.find(c.mentions), std::string::npos)
        << c.name << ": " << out.error().message;
  }
  const auto caps = table_.listCaps();
  EXPECT_EQ(caps["Items"], nlohmann::json::parse(R"([{"index": 0, "name": "items", "max": 3}])"));
  EXPECT_FALSE(caps.contains("Text"));
}

// The body's lists are counted before it becomes a document, with the decoder's words; what
// is no list of the call (a record's members, nested lists, an unknown call) is not counted.
TEST_F(OperationTableTest, BodiesAreCountedBeforeTheyAreParsed) {
  const auto texts = [](int n) {
    std::string list;
    for (int i = 0; i < n; ++i) list += i == 0 ? "\"a\"" : ", \"a\"";
    return list;
  };
  struct Case {
    std::string_view name;
    std::string_view op;
    std::string body;
    std::string_view refusal;  // "" when the count lets it through
  } cases[] = {
      {"at the cap", "Items", R"([[{}, {}, {}], "/o.pdf"])", ""},
      {"one past the cap", "Items", R"([[{"a": [1, 2, 3, 4]}, {}, [], 7], "/o.pdf"])",
       "인자 1(items)의 항목이 너무 많습니다: 4개 (최대 3개)"},
      {"nested lists and members are not entries", "Items",
       R"([[{"a": [1, 2, 3, 4, 5]}, [[1, 2], [3, 4]]], {"b": 1, "c": 2, "d": 3, "e": 4}])", ""},
      {"1,001 texts", "Texts", "[[" + texts(1001) + "]]",
       "인자 1(paths)의 항목이 너무 많습니다: 1001개 (최대 1000개)"},
      {"1,000 texts", "Texts", "[[" + texts(1000) + "]]", ""},
      {"a body that is no JSON, cut in a long list", "Items", R"([[1, 2, 3, 4, 5)",
       "인자 1(items)의 항목이 너무 많습니다: 5개 (최대 3개)"},
      {"a call without lists", "Text", R"([[1, 2, 3, 4, 5]])", ""},
      {"an unknown call", "Nothing", R"([[1, 2, 3, 4, 5]])", ""},
  };
  for (const auto& c : cases) {
    const Status counted = table_.checkListLengths(c.op, c.body);
    if (c.refusal.empty()) {
      EXPECT_TRUE(counted) << c.name << ": " << counted.error().message;
      continue;
    }
    ASSERT_FALSE(counted) << c.name;
    EXPECT_EQ(counted.error().kind, ErrorKind::tooLarge) << c.name;
    EXPECT_EQ(counted.error().message, c.refusal) << c.name;
  }
}

// A list argument without a cap cannot be added, nor a cap on an argument that is no list.
TEST(OperationTableCaps, AreRequiredOfEveryListAndOnlyOfLists) {
  OperationTable table;
  EXPECT_THROW(table.add("Texts", {"paths"}, &echoTexts), std::logic_error);
  EXPECT_THROW(table.add("Text", {binding::list("path", 5)}, &echoText), std::logic_error);
  EXPECT_FALSE(table.contains("Texts"));
  EXPECT_FALSE(table.contains("Text"));
}

}  // namespace
}  // namespace tarvex
