/*
 * Checks the print job operations against a fake backend and a recording shell. The fixture keeps
 * a raw pointer to the backend and gives the app a shell whose hook runs inside the emit call, so
 * a test can cancel at an exact phase of preparing. Delivery tests use the backend's own callbacks
 * to cancel during the write or just after acceptance. What counts as correct is read from the job
 * record, the events, the temp folder and the backend's lists, which grow over a test and are
 * therefore compared by difference.
 */
#include "printing/printing_operations.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/services.hpp"
#include "printing/fake_backend.hpp"
#include "testing/fake_shell.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::printing {
namespace {

namespace fs = std::filesystem;

// Records the events and lets a test act on one, as the page's cancel button would.
class ReactingShell final : public testing::FakeShell {
 public:
  // Runs within the emitting operation, after the event has been recorded, so a cancel made here
  // is in place before that operation goes on. Empty means record only.
  std::function<void(const std::string& name, const nlohmann::json& payload)> onEvent;
  void emitEvent(std::string_view name, const nlohmann::json& payload) override {
    FakeShell::emitEvent(name, payload);
    if (onEvent) onEvent(std::string(name), payload);
  }
  // Returns a copy made under the lock, so a test can walk the events while the shell may still
  // receive more.
  std::vector<testing::SentEvent> sent() {
    std::lock_guard lock(mu);
    return events;
  }
};

struct JobState {
  bool active;
  bool cancelled;
};

// Reads both flags under one lock, so the pair describes a single moment of the job.
JobState stateOf(App& app) {
  std::lock_guard lock(app.stateMu);
  return {app.printJob.active(), app.printJob.isCancelled()};
}

class PrintJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.services().printing.install([this] {
      // The raw pointer is taken before ownership leaves with the return. Tests set callbacks
      // through it before their first operation, so the factory has to have run by the end of
      // SetUp.
      auto fake = std::make_unique<FakePrintBackend>();
      backend_ = fake.get();
      return fake;
    });
    app_.ctx.store(shell_);
    ASSERT_TRUE(testing::writeFixturePdf(
        source_,
        {testing::pageMM(100, 150), testing::pageMM(110, 150), testing::pageMM(120, 150)}));
  }

  // The three pages turned, so that the engine prepares each one and reports it.
  std::vector<PageItem> items() const {
    std::vector<PageItem> out;
    for (int64_t p = 1; p <= 3; ++p) {
      PageItem item;
      item.filePath = item.originalFilePath = source_.string();
      item.pageNo = p;
      // Gives 100, 110 and 120 mm for pages 1 to 3, the sizes SetUp wrote into the source file.
      item.widthMM = 90 + 10.0 * static_cast<double>(p);
      item.heightMM = 150;
      item.rotation = 90;
      out.push_back(item);
    }
    return out;
  }

  // Declared first, so the temp root is in place before the app is built and goes away only after
  // the app and its backend are destroyed.
  testing::ScopedTempRoot temp_;
  testing::FixtureDir dir_;
  fs::path source_ = dir_.file("three.pdf");
  App app_;
  FakePrintBackend* backend_ = nullptr;  // owned by app_'s services
  std::shared_ptr<ReactingShell> shell_ = std::make_shared<ReactingShell>();
};

TEST_F(PrintJobs, FollowTheStateTable) {
  EXPECT_FALSE(stateOf(app_).active);
  CancelPrintJob(app_);  // a stray cancel: no job to stop
  EXPECT_FALSE(stateOf(app_).cancelled);
  BeginPrintJob(app_);
  EXPECT_TRUE(stateOf(app_).active);
  EXPECT_FALSE(stateOf(app_).cancelled) << "the stray cancel was cleared by the start";
  EXPECT_TRUE(errIfPrintCancelled(app_));

  // A copy of the first job's token, as a running operation would hold it. It must be taken before
  // the second start, which gives the record a new one.
  CancelToken first;
  {
    std::lock_guard lock(app_.stateMu);
    first = app_.printJob.token();
  }
  BeginPrintJob(app_);
  EXPECT_TRUE(first.cancelled()) << "a second start ends the first job's token";
  EXPECT_FALSE(stateOf(app_).cancelled);

  CancelPrintJob(app_);
  EXPECT_TRUE(stateOf(app_).cancelled);
  auto refused = errIfPrintCancelled(app_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "인쇄가 취소되었습니다");
  EXPECT_EQ(refused.error().kind, ErrorKind::cancelled);

  // Ending clears the cancelled state too, so the check that failed a moment ago passes again: it
  // speaks only for an active job.
  EndPrintJob(app_);
  EXPECT_FALSE(stateOf(app_).active);
  EXPECT_FALSE(stateOf(app_).cancelled);
  EXPECT_TRUE(errIfPrintCancelled(app_));
}

TEST_F(PrintJobs, PrepareWritesThePrintFileIntoItsOwnFolderAndReportsItAsPrintProgress) {
  BeginPrintJob(app_);
  auto prepared = PreparePrintPDF(app_, items());
  ASSERT_TRUE(prepared) << prepared.error().message;
  ASSERT_TRUE(prepared->success) << prepared->message;
  const fs::path file = prepared->filePath;
  EXPECT_EQ(file.parent_path().parent_path(), temp_.root());
  EXPECT_TRUE(file.parent_path().filename().string().starts_with("tarvex-print-"));
  EXPECT_TRUE(file.filename().string().starts_with("print-"));
  auto sizes = testing::popplerPageSizes(file);
  ASSERT_TRUE(sizes) << sizes.error().message;
  EXPECT_EQ(sizes->size(), 3u);
  bool sawPage = false;
  for (const auto& event : shell_->sent()) {
    EXPECT_EQ(event.name, "print:progress");
    sawPage = sawPage || event.payload.value("phase", "") == "page";
  }
  EXPECT_TRUE(sawPage);
  EXPECT_TRUE(app_.stateMu.try_lock()) << "the state lock is free after the job's steps";
  // A successful try_lock takes the mutex, so it must be given back before the clean-up or a later
  // operation asks for it.
  app_.stateMu.unlock();

  CleanupPrintPDF(app_, file.string());
  EXPECT_EQ(temp_.countPrefixed("tarvex-print-"), 0);
}

TEST_F(PrintJobs, ACancelWhilePreparingEndsWithoutAFileOrAFolder) {
  struct Case {
    std::string name;
    std::string cancelOnPhase;  // "" = cancelled before PreparePrintPDF
    std::string message;
  };
  // The messages differ only in the final full stop, which tells a cancel caught during the write
  // from one caught before or after it.
  const std::vector<Case> cases = {
      {"before the start", "", "인쇄가 취소되었습니다"},
      {"at the first page", "page", "인쇄가 취소되었습니다."},
      {"just after the file was written", "done", "인쇄가 취소되었습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BeginPrintJob(app_);
    if (c.cancelOnPhase.empty()) CancelPrintJob(app_);
    bool cancelled = false;
    // The flag limits each case to one cancel, since the "page" phase can be reported again for
    // later pages.
    shell_->onEvent = [&](const std::string&, const nlohmann::json& payload) {
      if (!cancelled && payload.value("phase", "") == c.cancelOnPhase) {
        cancelled = true;
        CancelPrintJob(app_);
      }
    };
    auto prepared = PreparePrintPDF(app_, items());
    // The hook refers to locals of this loop pass, so it is dropped before an ASSERT can leave
    // their scope.
    shell_->onEvent = nullptr;
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_FALSE(prepared->success);
    EXPECT_TRUE(prepared->cancelled);  // what the page decides on
    EXPECT_EQ(prepared->message, c.message);
    EXPECT_EQ(prepared->filePath, "");
    EXPECT_EQ(temp_.countPrefixed("tarvex-print-"), 0);
    EndPrintJob(app_);
  }
  // Having no pages is a real error with its own kind, unlike a cancel, which comes back as a
  // value with success false.
  auto empty = PreparePrintPDF(app_, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, ErrorKind::empty);
  EXPECT_EQ(empty.error().message, "인쇄할 페이지가 없습니다");
}

TEST_F(PrintJobs, PrintHandsTheFileOverAndACancelBeforeItReturnsWithdrawsTheJob) {
  const fs::path file = dir_.file("print-1.pdf");
  fs::copy_file(source_, file);
  struct Case {
    std::string name;
    std::function<void()> arrange;
    bool handedOver;
    int withdrawn;  // cancelled by the delivery itself, mid-write
    int cancelledAfter;
  };
  // The callbacks set by arrange() outlive that call, but they reach the app through the fixture's
  // `this`, so they stay valid during PrintPDF.
  const std::vector<Case> cases = {
      {"delivered", nullptr, true, 0, 0},
      {"cancelled mid-write", [&] { backend_->whileWriting = [&] { CancelPrintJob(app_); }; },
       false, 1, 0},
      {"cancelled once accepted", [&] { backend_->afterAccept = [&] { CancelPrintJob(app_); }; },
       false, 0, 1},
  };
  // Index of the first event of the current case. The shell keeps the events of all cases, so
  // events[seen] is the first one this delivery sent.
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both callbacks are reset for each case, or the mid-write cancel of the second would also
    // fire in the third.
    backend_->whileWriting = backend_->afterAccept = nullptr;
    const auto withdrawnBefore = backend_->withdrawn().size();
    const auto cancelledBefore = backend_->cancelled().size();
    if (c.arrange) c.arrange();
    BeginPrintJob(app_);
    auto printed = PrintPDF(app_, file.string(), "queue");
    EndPrintJob(app_);
    EXPECT_EQ(printed.has_value(), c.handedOver);
    if (!printed) {
      EXPECT_EQ(printed.error().kind, ErrorKind::cancelled);
    }
    EXPECT_EQ(backend_->withdrawn().size() - withdrawnBefore, static_cast<size_t>(c.withdrawn));
    ASSERT_EQ(backend_->cancelled().size() - cancelledBefore,
              static_cast<size_t>(c.cancelledAfter));
    if (c.cancelledAfter) {
      // The cancel must name the job the scheduler accepted last, not merely some job.
      EXPECT_EQ(backend_->cancelled().back().jobId, backend_->accepted().back().jobId);
    }
    const auto events = shell_->sent();
    ASSERT_GT(events.size(), seen);
    EXPECT_EQ(events[seen].name, "print:progress");
    EXPECT_EQ(events[seen].payload.value("phase", ""), "spool");
    EXPECT_EQ(events[seen].payload.value("percent", 0.0), 96);
    // Compares two booleans: "done" must be the last phase when the file was handed over and must
    // not be when the job was cancelled.
    EXPECT_EQ(events.back().payload.value("phase", "") == "done", c.handedOver);
    seen = events.size();
  }
  EXPECT_TRUE(fs::exists(file)) << "the delivery leaves the file to the clean-up";
  EXPECT_EQ(backend_->cancelled().size(), 1u) << "ending a job never cancels a handed-over one";
}

TEST_F(PrintJobs, PrintWithoutAJobReportsAsASaveAndBadInputKeepsItsMessage) {
  const fs::path file = dir_.file("print-2.pdf");
  fs::copy_file(source_, file);
  // No job has begun here, and that alone changes the event name from print:progress to
  // save:progress.
  ASSERT_TRUE(PrintPDF(app_, file.string(), ""));
  EXPECT_EQ(shell_->sent().front().name, "save:progress");

  auto missing = PrintPDF(app_, dir_.file("gone.pdf").string(), "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
  EXPECT_NE(missing.error().message.find("gone.pdf"), std::string::npos) << missing.error().message;

  // Set only after the successful delivery above, because the fake is meant to refuse from here
  // on. The text must arrive without any added prefix.
  backend_->printError = Error("프린터 \"queue\"로 인쇄하지 못했습니다: stopped");
  BeginPrintJob(app_);
  auto refused = PrintPDF(app_, file.string(), "queue");
  EndPrintJob(app_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "프린터 \"queue\"로 인쇄하지 못했습니다: stopped");
  EXPECT_EQ(refused.error().kind, ErrorKind::failed);
}

TEST_F(PrintJobs, ListPrintersCopiesTheBackendsListAndKeepsItsError) {
  auto none = ListPrinters(app_);
  ASSERT_TRUE(none);
  // An empty list must become a JSON array and not null, so that the page can loop over it.
  EXPECT_EQ(nlohmann::json(*none).dump(), "[]");
  backend_->printers = {{"office", false}, {"office/duplex", true}};
  auto listed = ListPrinters(app_);
  ASSERT_TRUE(listed);
  // nlohmann::json sorts object keys, hence isDefault before name whatever order to_json uses; the
  // printers themselves keep the backend's order.
  EXPECT_EQ(nlohmann::json(*listed).dump(),
            R"([{"isDefault":false,"name":"office"},{"isDefault":true,"name":"office/duplex"}])");
  // The two printers are still set, so this also shows that an error wins over a list.
  backend_->listError = Error("프린터 목록을 가져오지 못했습니다: Connection refused");
  auto failed = ListPrinters(app_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::failed);
  EXPECT_EQ(failed.error().message, "프린터 목록을 가져오지 못했습니다: Connection refused");
}

}  // namespace
}  // namespace tarvex::printing
