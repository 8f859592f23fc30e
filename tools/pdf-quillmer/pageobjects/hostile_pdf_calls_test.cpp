// A file of a few hundred bytes whose cross-reference stream names a predictor row of 2^31
// columns, asked about by the calls the page makes when a file is opened and looked at: its
// page sizes, its colour mode and the objects under a rectangle. Each call cost about 1.6 GB
// and seconds, on every call again. The calls run in a child process, so its peak memory is
// its own and a regression cannot take the test runner down with it.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "core/services.hpp"
#include "documents/documents_operations.hpp"
#include "pageobjects/pageobjects_operations.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/rendering_operations.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageobjects {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The bomb costs over 1 GB; the process with its engines and libraries stays far below this.
constexpr long kPeakLimitKiB = 256 * 1024;
// A refused file answers in milliseconds; qpdf's allocation took seconds.
constexpr std::chrono::milliseconds kFirstCallLimit{1000};
constexpr std::chrono::milliseconds kRepeatedCallLimit{50};

// The test file's bytes, as testing/fuzz/make_corpus.py writes pdf-xref-predictor-bomb.pdf.
std::string predictorBomb() {
  std::string out = "%PDF-1.7\n";
  std::array<size_t, 4> offsets{};
  const char* bodies[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>"};
  for (int n = 1; n <= 3; ++n) {
    offsets[n] = out.size();
    out += fmt::format("{} 0 obj\n{}\nendobj\n", n, bodies[n - 1]);
  }
  const size_t xref = out.size();
  out +=
      "4 0 obj\n<< /Type /XRef /Size 5 /W [1 4 2] /Root 1 0 R /Filter /FlateDecode "
      "/DecodeParms << /Columns 2147483647 /Predictor 12 >> /Length 5 >>\nstream\nxxxxx\n"
      "endstream\nendobj\n";
  return out + fmt::format("startxref\n{}\n%%EOF\n", xref);
}

struct Timings {
  int64_t firstMs[3];
  int64_t againMs[3];
  bool refused[3];
  bool remembered;
};

// Runs in the child: the three calls, twice, on a fresh App.
Timings callTwice(const fs::path& path) {
  rendering::installRenderEngine(std::make_shared<rendering::RenderEngine>());
  App app;
  OperationTable table;
  documents::registerDocumentsOperations(table);
  rendering::registerRenderingOperations(table);
  registerPageObjectsOperations(table);
  const json item = {{"filePath", path.string()}, {"pageNo", 1}, {"cropLeft", 0}, {"cropRight", 1},
                     {"cropBottom", 0},           {"cropTop", 1}};
  const std::pair<const char*, json> calls[] = {
      {"GetPDFPageSizes", json::array({path.string(), 0, 0})},
      {"GetPDFColorMode", json::array({path.string(), 1})},
      {"InspectPageObjects",
       json::array({item, {{"left", 0}, {"top", 0}, {"right", 1}, {"bottom", 1}}})},
  };
  Timings t{};
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3; ++i) {
      const auto started = std::chrono::steady_clock::now();
      const auto answer = table.call(app, calls[i].first, calls[i].second);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
      (round == 0 ? t.firstMs : t.againMs)[i] = ms;
      if (round == 0) t.refused[i] = !answer.has_value();
    }
  }
  t.remembered = app.services()
                     .previewContexts.openFailures()
                     .known(path, pdf::OpenReach::crossReference)
                     .has_value();
  rendering::installRenderEngine(nullptr);
  return t;
}

TEST(HostilePdfCalls, APredictorBombIsRefusedWithinABoundedPeakAndAtOnceWhenAskedAgain) {
  testing::FixtureDir dir;
  const fs::path path = dir.file("bomb.pdf");
  std::ofstream(path, std::ios::binary) << predictorBomb();

  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    const Timings t = callTwice(path);
    const ssize_t wrote = ::write(channel[1], &t, sizeof t);
    ::_exit(wrote == static_cast<ssize_t>(sizeof t) ? 0 : 1);
  }
  ::close(channel[1]);
  Timings t{};
  const ssize_t got = ::read(channel[0], &t, sizeof t);
  ::close(channel[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof t));
  rusage usage{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);

  EXPECT_LT(usage.ru_maxrss, kPeakLimitKiB) << "peak of the child in KiB";
  const char* names[] = {"GetPDFPageSizes", "GetPDFColorMode", "InspectPageObjects"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(t.refused[i]);
    EXPECT_LT(t.firstMs[i], kFirstCallLimit.count());
    EXPECT_LT(t.againMs[i], kRepeatedCallLimit.count());
  }
  EXPECT_TRUE(t.remembered) << "the file's failure is kept by its identity";
}

}  // namespace
}  // namespace tarvex::pageobjects
