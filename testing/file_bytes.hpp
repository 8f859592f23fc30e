// The bytes of a file, for tests that compare a file before and after a step or look into what a
// step wrote.
//
// A file that cannot be read gives "", which no such comparison mistakes for a PDF; a test that
// needs the file to exist says so with its own assertion. Thread rules: a pure function.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tarvex::testing {

inline std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tarvex::testing
