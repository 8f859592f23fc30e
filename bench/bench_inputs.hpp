// Inputs and checks the benchmarks share: A4 pages with a little vector content (so writers have
// streams to copy) and an independent page count of an output.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "testing/pdf_fixtures.hpp"

namespace tarvex::bench {

// `count` pages whose drawings differ by (i * stride + seed) % 97, so pages are not identical.
inline std::vector<testing::FixturePage> pagesWithContent(int count, int stride = 1, int seed = 0) {
  std::vector<testing::FixturePage> pages;
  for (int i = 0; i < count; ++i) {
    testing::FixturePage page = testing::pageMM(210, 297);
    const std::string n = std::to_string((i * stride + seed) % 97);
    page.content = "q 0.2 0.3 0.6 rg 40 40 " + n + " 120 re f Q\n0.5 G 2 w 50 700 m 545 " + n +
                   " l S\n0 0 1 RG 100 100 m 200 300 300 100 400 300 c S\n";
    pages.push_back(std::move(page));
  }
  return pages;
}

// Pages of `path` as qpdf reads them; -1 when it cannot be read.
inline int pageCount(const std::filesystem::path& path) {
  try {
    QPDF pdf;
    pdf.processFile(path.c_str());
    return static_cast<int>(pdf.getAllPages().size());
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace tarvex::bench
