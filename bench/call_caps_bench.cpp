// Peak memory and time of a call at its list cap, the way the bridge runs it: the request body
// parsed, the arguments decoded by the operation table and the operation run.
// 1. `SaveCombinedPDFToPath` with as many items as the page list's largest tab holds, the pages
//    of one 2,000-page file over and over, beside `qpdf --empty --pages` writing the same pages;
// 2. the same call with one item more than the cap, which the table refuses before decoding any
//    item (ours alone: the peer has no cap; the figure shows what a refused call still costs).
// Each side runs in a process of its own started by this bench, so both peaks are a whole
// process's resident memory and both times include the process start. Outputs are checked for
// their page count.
// Usage: tarvex_call_caps_bench [items] [pages]   (inner use: --call BODY answer|tooLarge)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_inputs.hpp"
#include "core/operation_table.hpp"
#include "core/page_item.hpp"
#include "documents/documents_operations.hpp"
#include "testing/fake_shell.hpp"

namespace {

namespace fs = std::filesystem;
using tarvex::bench::measureTool;
using tarvex::bench::ToolRun;

// Runs the body of `SaveCombinedPDFToPath` as the bridge would; 0 when the outcome is the one
// expected ("answer" or "tooLarge"), 1 otherwise.
int call(const char* bodyPath, std::string_view expected) {
  std::ifstream in(bodyPath, std::ios::binary);
  const std::string body{std::istreambuf_iterator<char>(in), {}};
  tarvex::App app;
  app.ctx.store(std::make_shared<tarvex::testing::FakeShell>());
  tarvex::OperationTable table;
  tarvex::documents::registerDocumentsOperations(table);
  // The bridge counts the lists before it parses the body.
  auto answer = [&]() -> tarvex::Result<nlohmann::json> {
    if (auto counted = table.checkListLengths("SaveCombinedPDFToPath", body); !counted) {
      return std::unexpected(counted.error());
    }
    return table.call(app, "SaveCombinedPDFToPath", nlohmann::json::parse(body, nullptr, false));
  }();
  if (!answer) std::fprintf(stderr, "%s\n", answer.error().message.c_str());
  if (expected == "answer") return answer ? 0 : 1;
  return !answer && answer.error().kind == tarvex::ErrorKind::tooLarge ? 0 : 1;
}

bool writeBody(const fs::path& path, const fs::path& source, int pages, size_t items,
               const fs::path& out) {
  nlohmann::json list = nlohmann::json::array();
  for (size_t i = 0; i < items; ++i) {
    list.push_back(tarvex::bench::pageItem(source, static_cast<int>(i % pages) + 1));
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << nlohmann::json::array({std::move(list), out.string()}).dump();
  return static_cast<bool>(file.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--call") == 0) return call(argv[2], argv[3]);
  const size_t items = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : tarvex::kMaxPageListEntries;
  const int pages = argc > 2 ? std::atoi(argv[2]) : 2000;
  if (items == 0 || pages <= 0 || items % static_cast<size_t>(pages) != 0) {
    std::fprintf(stderr, "items must be a multiple of pages\n");
    return 1;
  }
  const auto dir = tarvex::bench::makeBenchFolder("call-caps-bench-");
  if (!dir) return 1;
  const std::string self = fs::canonical("/proc/self/exe").string();
  const fs::path source = dir->path() / "source.pdf", body = dir->path() / "body.json";
  const fs::path oursOut = dir->path() / "ours.pdf", peerOut = dir->path() / "peer.pdf";
  if (!tarvex::bench::writePicturePages(source, pages)) return 1;

  if (!writeBody(body, source, pages, items, oursOut)) return 1;
  std::printf("SaveCombinedPDFToPath with %zu items (%.1f MiB of request body)\n", items,
              static_cast<double>(fs::file_size(body)) / (1024.0 * 1024.0));
  const ToolRun ours = measureTool({self, "--call", body.string(), "answer"});
  std::vector<std::string> peer = {"qpdf", "--empty", "--pages"};
  for (size_t i = 0; i < items / static_cast<size_t>(pages); ++i) {
    peer.push_back(source.string());
    peer.push_back("1-z");
  }
  peer.push_back("--");
  peer.push_back(peerOut.string());
  const ToolRun theirs = measureTool(peer);
  const int want = static_cast<int>(items);
  const bool oursOk = ours.ok() && tarvex::bench::pageCount(oursOut) == want;
  const bool peerOk = theirs.ok() && tarvex::bench::pageCount(peerOut) == want;
  if (oursOk) std::printf("  TarvexPDF %9.0f ms %8.1f MiB peak\n", ours.ms, ours.peakMiB);
  if (!oursOk) std::printf("  TarvexPDF failed or wrote the wrong pages\n");
  if (peerOk) std::printf("  qpdf      %9.0f ms %8.1f MiB peak\n", theirs.ms, theirs.peakMiB);
  if (!peerOk) std::printf("  qpdf failed or wrote the wrong pages\n");
  if (oursOk && peerOk) {
    std::printf("  ratio: time %.2f, peak memory %.2f\n", ours.ms / theirs.ms,
                ours.peakMiB / theirs.peakMiB);
  }

  fs::remove(oursOut);
  // Always one past the table's own cap, whatever the accepted row was run with.
  const size_t over = tarvex::kMaxPageListEntries + 1;
  if (!writeBody(body, source, pages, over, oursOut)) return 1;
  std::printf("The same with %zu items: refused before any item is decoded\n", over);
  const ToolRun refusal = measureTool({self, "--call", body.string(), "tooLarge"});
  if (refusal.ok() && !fs::exists(oursOut)) {
    std::printf("  TarvexPDF %9.0f ms %8.1f MiB peak (refused as too large)\n", refusal.ms,
                refusal.peakMiB);
  } else {
    std::printf("  TarvexPDF did not refuse the call\n");
  }
  return 0;
}
