// The back end includes one way down the order of include-order.txt.
//
// Every `#include "folder/..."` of the program, its test support and its benchmarks is read
// and judged by where the including file sits:
// - a folder of the order may include its own folder and those below it;
// - in a subsystem (a folder above core other than the shell), only the subsystem's operations
//   file (`<folder>_operations.hpp/.cpp`) may include App (core/app.hpp, the operation table
//   and core's operations headers): engines take the narrow inputs they use;
// - tests (`*_test.cpp` and the test helpers named `*_test_*`) may include their own folder and
//   below, App included, and the test support of `testing/`;
// - `testing/` sits on core, and only tests and benchmarks include it;
// - `bench/` may include every folder below the shell, `testing/` and itself.
// A violation names the file, the line and the include.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgramRoot = "tools/pdf-quillmer";
constexpr std::string_view kTesting = "testing";
constexpr std::string_view kBench = "bench";
constexpr std::string_view kCore = "core";
constexpr std::string_view kShell = "shell";
// Core headers that hand out App: only operations files and tests include them.
const std::regex kAppHeader(R"(core/(app|operation_table|[a-z_]+_operations)\.hpp)");

struct Violation {
  std::string file;  // relative to the repository
  int line = 0;
  std::string include;
  std::string why;
};

std::vector<std::string> readOrder(const fs::path& table) {
  std::vector<std::string> order;
  std::ifstream in(table);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    order.push_back(line);
  }
  return order;
}

class OrderRules {
 public:
  explicit OrderRules(std::vector<std::string> order) : order_(std::move(order)) {}

  // Why `includer` (relative to the repository) may not include `target`; nothing when it may.
  std::optional<std::string> refusal(const std::string& includer, const std::string& target) const {
    const std::string targetFolder = target.substr(0, target.find('/'));
    const bool test = isTest(includer);
    if (targetFolder == kTesting) {
      if (test || startsWith(includer, kTesting) || startsWith(includer, kBench)) return {};
      return "only tests and benchmarks include the test support";
    }
    if (startsWith(includer, kBench)) {
      if (targetFolder == kBench) return {};
      if (rank(targetFolder) && *rank(targetFolder) < *rank(kShell)) return {};
      return "benchmarks include the folders below the shell";
    }
    const auto targetRank = rank(targetFolder);
    if (!targetRank) return "not a folder of include-order.txt";
    std::optional<size_t> includerRank;
    std::string folder;
    if (startsWith(includer, kTesting)) {
      includerRank = rank(kCore);
    } else {
      folder = orderFolder(includer);
      includerRank = rank(folder);
    }
    if (!includerRank) return "the including file is in no folder of include-order.txt";
    if (*targetRank > *includerRank) return "includes a higher folder";
    const bool subsystem = *includerRank > *rank(kCore) && folder != kShell;
    if (subsystem && !test && std::regex_match(target, kAppHeader) &&
        !isOperationsFile(includer, folder)) {
      return "only the subsystem's operations file sees App";
    }
    return {};
  }

 private:
  static bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix && text.size() > prefix.size() &&
           text[prefix.size()] == '/';
  }
  static std::string fileName(const std::string& path) { return fs::path(path).filename(); }
  static bool isTest(const std::string& path) {
    const std::string name = fileName(path);
    return name.find("_test.") != std::string::npos || name.find("_test_") != std::string::npos;
  }
  static bool isOperationsFile(const std::string& path, const std::string& folder) {
    const std::string stem = fs::path(path).stem();
    return stem == folder + "_operations";
  }
  // "base" of "tools/pdf-quillmer/base/x.hpp"; "" outside the program's folders.
  static std::string orderFolder(const std::string& path) {
    const std::string prefix = std::string(kProgramRoot) + "/";
    if (path.rfind(prefix, 0) != 0) return {};
    const std::string rest = path.substr(prefix.size());
    const auto slash = rest.find('/');
    return slash == std::string::npos ? std::string() : rest.substr(0, slash);
  }
  std::optional<size_t> rank(std::string_view folder) const {
    for (size_t i = 0; i < order_.size(); ++i) {
      if (order_[i] == folder) return i;
    }
    return std::nullopt;
  }

  std::vector<std::string> order_;
};

// Every violation in the C++ files under the program, its test support and its benchmarks.
std::vector<Violation> checkTree(const fs::path& root, const OrderRules& rules) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<Violation> out;
  for (const std::string_view top : {kProgramRoot, kTesting, kBench}) {
    const fs::path base = root / top;
    if (!fs::is_directory(base)) continue;
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator();
         ++it) {
      if (it->is_directory() && it->path().filename() == "frontend") {
        it.disable_recursion_pending();  // the page is no part of the back end
        continue;
      }
      const std::string ext = it->path().extension();
      if (!it->is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
      const std::string relative = fs::relative(it->path(), root).string();
      std::ifstream in(it->path());
      int lineNo = 0;
      for (std::string line; std::getline(in, line);) {
        ++lineNo;
        std::smatch match;
        if (!std::regex_search(line, match, kInclude)) continue;
        const std::string target = match[1];
        if (target.find('/') == std::string::npos) continue;  // a system-style local header
        if (auto why = rules.refusal(relative, target)) {
          out.push_back({relative, lineNo, target, *why});
        }
      }
    }
  }
  return out;
}

std::string describe(const std::vector<Violation>& violations) {
  std::string text;
  for (const Violation& v : violations) {
    text +=
        v.file + ":" + std::to_string(v.line) + ": #include \"" + v.include + "\": " + v.why + "\n";
  }
  return text;
}

fs::path sourceRoot() {
  const char* root = std::getenv("TARVEX_TEST_SOURCE_DIR");
  return root == nullptr ? fs::path() : fs::path(root);
}

TEST(IncludeOrder, EveryIncludeRunsDownTheOrder) {
  const fs::path root = sourceRoot();
  ASSERT_FALSE(root.empty()) << "TARVEX_TEST_SOURCE_DIR is not set";
  const auto order = readOrder(root / kProgramRoot / "include-order.txt");
  ASSERT_GE(order.size(), 4u) << "include-order.txt missing or empty";
  const auto violations = checkTree(root, OrderRules(order));
  EXPECT_TRUE(violations.empty()) << describe(violations);
}

// The rules on a tree made for the case: each fault is named with its file and line, and only
// the faults are.
TEST(IncludeOrder, NamesEachFaultWithItsFileAndLine) {
  const fs::path root =
      fs::temp_directory_path() / ("tarvex-include-order-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto write = [&](const std::string& path, const std::string& text) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  };
  const std::string program = std::string(kProgramRoot) + "/";
  write(program + "pdf/reader.hpp", "#include \"base/error.hpp\"\n#include \"core/app.hpp\"\n");
  write(program + "documents/engine.cpp",
        "#include \"pageimport/x.hpp\"\n#include \"core/app.hpp\"\n#include \"testing/f.hpp\"\n");
  write(program + "documents/documents_operations.cpp", "#include \"core/app.hpp\"\n");
  write(program + "documents/engine_test.cpp",
        "#include \"core/operation_table.hpp\"\n#include \"testing/f.hpp\"\n"
        "#include \"shell/main.hpp\"\n");
  write(program + "shell/main.cpp", "#include \"core/app.hpp\"\n#include \"nowhere/x.hpp\"\n");
  write(program + "frontend/node_modules/x.cpp", "#include \"shell/app.hpp\"\n");
  write("testing/fixture.hpp",
        "#include \"core/shell_context.hpp\"\n#include \"documents/a.hpp\"\n");
  write("bench/b.cpp", "#include \"documents/a.hpp\"\n#include \"shell/main.hpp\"\n");

  const auto violations = checkTree(
      root, OrderRules({"base", "pdf", "core", "rendering", "pageimport", "documents", "shell"}));
  fs::remove_all(root);
  std::vector<std::string> found;
  for (const Violation& v : violations) found.push_back(v.file + ":" + std::to_string(v.line));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{
                       "bench/b.cpp:2",
                       "testing/fixture.hpp:2",
                       program + "documents/engine.cpp:2",
                       program + "documents/engine.cpp:3",
                       program + "documents/engine_test.cpp:3",
                       program + "pdf/reader.hpp:2",
                       program + "shell/main.cpp:2",
                   }))
      << describe(violations);
}

}  // namespace
}  // namespace tarvex
