// Every failure the back end and the updater make states its kind.
//
// Code decides on kinds, never on display text, so a failure without a kind is one no caller
// can tell apart: every `fail(...)` of the program and of the updater (a program of its own on
// the same error values) names an ErrorKind (or a kind taken from its cause) as its first
// argument, and no Error is built from a text alone. Tests may make kindless failures of their
// own; a violation names the file, from the source root, and the line.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex {
namespace {

namespace fs = std::filesystem;

// Each folder scanned whole, and a count of sources it holds more than: fewer means the scan
// missed it.
struct ScannedRoot {
  std::string_view folder;
  size_t moreThan;
};
constexpr ScannedRoot kRoots[] = {{"tools/pdf-quillmer", 100}, {"tarvex_updater", 20}};

bool isIdentifierChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The first argument of the call whose "(" is at `open`, and whether there are more.
std::string_view firstArgument(std::string_view text, size_t open, bool& more) {
  int depth = 0;
  bool inString = false;
  for (size_t i = open + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"')
      inString = true;
    else if (c == '(' || c == '{' || c == '[')
      ++depth;
    else if ((c == ')' || c == '}' || c == ']') && depth-- == 0) {
      more = false;
      return text.substr(open + 1, i - open - 1);
    } else if (c == ',' && depth == 0) {
      more = true;
      return text.substr(open + 1, i - open - 1);
    }
  }
  more = false;
  return {};
}

bool namesAKind(std::string_view argument) {
  std::string lower(argument);
  std::ranges::transform(lower, lower.begin(),
                         [](char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("kind") != std::string::npos;
}

int lineOf(std::string_view text, size_t at) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

// Kindless failures of one source file: "file:line: call".
std::vector<std::string> kindlessFailures(const fs::path& file, const std::string& shown) {
  std::ifstream in(file);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::vector<std::string> found;
  const auto report = [&](size_t at) {
    found.push_back(shown + ":" + std::to_string(lineOf(text, at)));
  };
  for (const std::string_view call : {"fail(", "Error{", "Error("}) {
    for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
      if (at > 0 && (isIdentifierChar(text[at - 1]) || text[at - 1] == '.' || text[at - 1] == '>' ||
                     text[at - 1] == ':')) {
        continue;
      }
      bool more = false;
      const std::string_view first = firstArgument(text, at + call.size() - 1, more);
      const bool empty = first.find_first_not_of(" \n") == std::string_view::npos;
      if (call == "fail(") {
        if (!more || !namesAKind(first)) report(at);
      } else if (!empty && !more && !namesAKind(first)) {
        report(at);  // an Error of a text alone
      }
    }
  }
  return found;
}

TEST(ErrorKinds, EveryFailureOfTheProgramStatesItsKind) {
  const char* root = std::getenv("TARVEX_TEST_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "TARVEX_TEST_SOURCE_DIR is not set";
  const fs::path sources(root);
  std::vector<std::string> violations;
  for (const ScannedRoot& scanned : kRoots) {
    const fs::path folder = sources / scanned.folder;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const fs::path& path = entry.path();
      const std::string relative = path.lexically_relative(sources).generic_string();
      const std::string name = path.filename().string();
      const bool page = relative.starts_with("tools/pdf-quillmer/frontend/");
      if (!entry.is_regular_file() || page) continue;
      if (!name.ends_with(".cpp") && !name.ends_with(".hpp")) continue;
      if (name.ends_with("_test.cpp") || name.find("_test_") != std::string::npos) continue;
      // Where fail and Error are made.
      if (relative == "tools/pdf-quillmer/base/error.hpp") continue;
      ++files;
      for (auto& v : kindlessFailures(path, relative)) violations.push_back(std::move(v));
    }
    EXPECT_GT(files, scanned.moreThan) << "the sources were not found under " << folder;
  }
  std::string listed;
  for (const auto& v : violations) listed += "\n  " + v;
  EXPECT_TRUE(violations.empty()) << "failures without a kind:" << listed;
}

}  // namespace
}  // namespace tarvex
