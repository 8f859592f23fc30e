/*
 * Lists printers, shows and saves their preferences, and prints or cancels PDF jobs through the
 * CUPS scheduler. Each operation opens a Connection of its own, and those that work on a printer
 * load the Destinations over it and look the printer up by name. Connection bounds the quiet
 * waits, so a silent scheduler or a cancelled token ends a request with an error instead of a
 * hang. Printing runs in a fixed order: create the job, start the document, send the file in
 * chunks, finish the document. Once the job exists, a failure or cancel on that path also
 * withdraws it.
 */
#include "printing/cups_backend.hpp"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include <fmt/printf.h>

#include "base/file_descriptor.hpp"
#include "base/trim_text.hpp"
#include "printing/print_file_check.hpp"

namespace tarvex::printing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kListFailed = "프린터 목록을 가져오지 못했습니다: %s";
constexpr const char* kDefaultQueryFailed = "기본 프린터를 확인하지 못했습니다: %s";
constexpr const char* kNoPrinterToConfigure = "설정할 프린터를 선택하세요";
constexpr const char* kPreferencesFailed = "프린터 기본 설정 창을 열지 못했습니다: %s";
// Takes the printer name first and the cause second; the other templates with %s take the cause
// alone.
constexpr const char* kPrinterFailed = "프린터 \"%s\"로 인쇄하지 못했습니다: %s";
constexpr const char* kDefaultPrinterFailed = "기본 프린터로 인쇄하지 못했습니다: %s";
constexpr const char* kCancelled = "인쇄가 취소되었습니다";
constexpr const char* kNoDefaultPrinter = "기본 프린터가 없습니다";
// Serves both as the cause inside a longer message and, in savePrinterPreferences and cancelJob,
// as the whole message.
constexpr const char* kUnknownPrinter = "이 이름의 프린터가 없습니다";
constexpr const char* kJobTitle = "TarvexPDF";

// How often a wait wakes to look at its deadline and its token.
constexpr double kWakeSeconds = 0.2;
// Bytes of the print file sent per request write; the token is asked between writes.
constexpr size_t kChunkBytes = 256 * 1024;

// One connection to the scheduler whose every wait ends at a deadline, or when a token ends.
// The deadline is moved on by `progressed`, so only silence counts, not a long transfer.
class Connection {
 public:
  // Returns null with `reason` filled in on failure. The object lives on the heap because CUPS
  // keeps its address for keepWaiting, so it must not move while the connection is open.
  static std::unique_ptr<Connection> open(const CupsLimits& limits, const CancelToken* cancel,
                                          std::string& reason) {
    auto self = std::unique_ptr<Connection>(new Connection(limits, cancel));
    // Stays 0, so the token cannot interrupt the connect itself; only limits.connect, which
    // httpConnect2 reads as milliseconds, bounds it.
    int stop = 0;
    errno = 0;
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                static_cast<int>(limits.connect.count()), &stop);
    if (!http) {
      // CUPS records the connect's own error; errno is reused by its clean-up.
      const char* text = cupsLastErrorString();
      reason = text && *text ? text : std::strerror(ECONNREFUSED);
      return nullptr;
    }
    self->http_ = http;
    // Must come before the first wait: deadline_ starts at the clock's epoch, and keepWaiting
    // would otherwise report a timeout at its first call.
    self->progressed();
    httpSetTimeout(http, kWakeSeconds, &Connection::keepWaiting, self.get());
    return self;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (http_) httpClose(http_);
  }

  http_t* get() const { return http_; }
  // Apart from open, only printFile calls this. The other operations share one silence limit,
  // counted from the connect, across all their requests.
  void progressed() { deadline_.store(Clock::now() + limits_.silence); }
  bool timedOut() const { return timedOut_.load(); }

  // The scheduler's reason for the last failure on this connection.
  std::string reason() const {
    // Asked first, since the text CUPS holds need not say that it was our deadline that ended the
    // wait. The flag is not reset, so a connection that timed out once keeps giving this reason.
    if (timedOut()) return std::strerror(ETIMEDOUT);
    // CUPS keeps this text for the calling thread, not for the connection, so it has to be read
    // before another CUPS call replaces it.
    const char* text = cupsLastErrorString();
    if (text && *text) return text;
    return std::strerror(httpError(http_) ? httpError(http_) : EIO);
  }

 private:
  Connection(const CupsLimits& limits, const CancelToken* cancel)
      : limits_(limits), cancel_(cancel) {}

  // CUPS asks this after each quiet interval: 1 waits on, 0 gives up.
  static int keepWaiting(http_t*, void* data) {
    auto* self = static_cast<Connection*>(data);
    // Looked at before the deadline, so a cancelled wait is not marked as timed out. Both look the
    // same to CUPS; callers ask the token themselves to tell them apart.
    if (self->cancel_ && self->cancel_->cancelled()) return 0;
    if (Clock::now() >= self->deadline_.load()) {
      self->timedOut_.store(true);
      return 0;
    }
    return 1;
  }

  CupsLimits limits_;
  // Borrowed, and must outlive the connection. Null means that only the deadline ends a wait.
  const CancelToken* cancel_;
  http_t* http_ = nullptr;
  std::atomic<Clock::time_point> deadline_{};
  std::atomic<bool> timedOut_{false};
};

// The destinations of one connection, freed with it.
class Destinations {
 public:
  Destinations() = default;
  Destinations(const Destinations&) = delete;
  Destinations& operator=(const Destinations&) = delete;
  ~Destinations() { cupsFreeDests(count_, dests_); }

  // False when the scheduler could not be asked; no destinations at all is not a failure.
  bool load(Connection& conn) {
    // A count of 0 can mean "no printers" or "no answer", so the status below decides. IPP success
    // codes run up to IPP_STATUS_OK_CONFLICTING, and "not found" is taken as an empty list.
    count_ = cupsGetDests2(conn.get(), &dests_);
    if (count_ > 0) return true;
    const ipp_status_t status = cupsLastError();
    return !conn.timedOut() &&
           (status <= IPP_STATUS_OK_CONFLICTING || status == IPP_STATUS_ERROR_NOT_FOUND);
  }

  std::span<cups_dest_t> all() const { return {dests_, static_cast<size_t>(count_)}; }

  // "queue" or "queue/instance" as listed; blank: the default destination. Null when none.
  cups_dest_t* find(std::string_view printer) const {
    if (printer.empty()) return cupsGetDest(nullptr, nullptr, count_, dests_);
    const std::string name(printer);
    const auto slash = name.find('/');
    if (slash == std::string::npos) return cupsGetDest(name.c_str(), nullptr, count_, dests_);
    const std::string queue = name.substr(0, slash);
    const std::string instance = name.substr(slash + 1);
    return cupsGetDest(queue.c_str(), instance.c_str(), count_, dests_);
  }

 private:
  int count_ = 0;
  cups_dest_t* dests_ = nullptr;
};

// Builds the form that find() takes apart again, so a listed name can be handed back later to
// reach the same destination.
std::string destName(const cups_dest_t& dest) {
  std::string name(trimWhiteSpace(dest.name ? dest.name : ""));
  if (dest.instance && *dest.instance) name += std::string("/") + dest.instance;
  return name;
}

// Owns the copied printer description, which may be null when the query failed. Copying is barred
// so that it is freed once.
struct DestInfo {
  explicit DestInfo(cups_dinfo_t* i) : info(i) {}
  DestInfo(const DestInfo&) = delete;
  DestInfo& operator=(const DestInfo&) = delete;
  ~DestInfo() {
    if (info) cupsFreeDestInfo(info);
  }
  cups_dinfo_t* info;
};

// Gives the values as text, in the printer's order; empty when the printer does not report the
// option. Values that are neither numbers nor strings are skipped.
std::vector<std::string> supportedValues(Connection& conn, cups_dest_t* dest, cups_dinfo_t* info,
                                         const char* option) {
  std::vector<std::string> out;
  ipp_attribute_t* attr = cupsFindDestSupported(conn.get(), dest, info, option);
  for (int i = 0, n = attr ? ippGetCount(attr) : 0; i < n; ++i) {
    if (ippGetValueTag(attr) == IPP_TAG_ENUM || ippGetValueTag(attr) == IPP_TAG_INTEGER) {
      // Numbers become decimal text, so a print-quality of 4 is listed as "4", a form
      // cupsAddOption can take back when the answer is saved.
      out.push_back(std::to_string(ippGetInteger(attr, i)));
    } else if (const char* text = ippGetString(attr, i, nullptr)) {
      out.emplace_back(text);
    }
  }
  return out;
}

// An option saved for the destination wins over the printer's own default. The result is empty
// when neither is known.
std::string currentValue(Connection& conn, cups_dest_t* dest, cups_dinfo_t* info,
                         const char* option) {
  if (const char* saved = cupsGetOption(option, dest->num_options, dest->options)) return saved;
  ipp_attribute_t* attr = cupsFindDestDefault(conn.get(), dest, info, option);
  if (!attr || ippGetCount(attr) < 1) return {};
  if (ippGetValueTag(attr) == IPP_TAG_ENUM || ippGetValueTag(attr) == IPP_TAG_INTEGER) {
    return std::to_string(ippGetInteger(attr, 0));
  }
  const char* text = ippGetString(attr, 0, nullptr);
  return text ? text : "";
}

// Cancels a job that must not stay queued, on a connection of its own (the one it was sent on
// may be in the middle of a request). Best effort: its failure leaves nothing to do.
void withdrawJob(const CupsLimits& limits, cups_dest_t* dest, int jobId) {
  std::string reason;
  // No token is passed: after a cancel it has already ended, and would stop this request at its
  // first quiet interval.
  auto conn = Connection::open(limits, nullptr, reason);
  if (conn) (void)cupsCancelDestJob(conn->get(), dest, jobId);
}

}  // namespace

CupsPrintBackend::CupsPrintBackend(PreferencesDialog dialog, CupsLimits limits)
    : dialog_(std::move(dialog)), limits_(limits) {}

Result<std::vector<Printer>> CupsPrintBackend::list() {
  std::string reason;
  auto conn = Connection::open(limits_, nullptr, reason);
  if (!conn) return fail(ErrorKind::failed, fmt::sprintf(kListFailed, reason));
  Destinations dests;
  if (!dests.load(*conn)) return fail(ErrorKind::failed, fmt::sprintf(kListFailed, conn->reason()));
  std::vector<Printer> out;
  for (const cups_dest_t& dest : dests.all()) {
    std::string name = destName(dest);
    // A blank name means the default printer in find(), so a nameless entry could not be chosen by
    // its name.
    if (name.empty()) continue;
    out.push_back({std::move(name), dest.is_default != 0});
  }
  return out;
}

Status CupsPrintBackend::openPreferences(std::string_view printer) {
  const std::string name(trimWhiteSpace(printer));
  std::string reason;
  auto conn = Connection::open(limits_, nullptr, reason);
  Destinations dests;
  if (conn && !dests.load(*conn)) reason = conn->reason();
  // Covers both failures, as `reason` is set by a failed open or by a failed load. A blank name
  // means the default was being looked up, hence the other message.
  if (!conn || !reason.empty()) {
    return fail(ErrorKind::failed,
                fmt::sprintf(name.empty() ? kDefaultQueryFailed : kPreferencesFailed, reason));
  }
  cups_dest_t* dest = dests.find(name);
  // A blank name without a default asks the user to choose a printer; a given name that is not
  // listed is reported as not found.
  if (!dest && name.empty()) return fail(ErrorKind::invalidArgument, kNoPrinterToConfigure);
  if (!dest) return fail(ErrorKind::notFound, fmt::sprintf(kPreferencesFailed, kUnknownPrinter));
  const DestInfo info(cupsCopyDestInfo(conn->get(), dest));
  if (!info.info) return fail(ErrorKind::failed, fmt::sprintf(kPreferencesFailed, conn->reason()));

  PreferenceChoices choices{
      .printer = destName(*dest),
      .media = supportedValues(*conn, dest, info.info, CUPS_MEDIA),
      .sides = supportedValues(*conn, dest, info.info, CUPS_SIDES),
      .quality = supportedValues(*conn, dest, info.info, CUPS_PRINT_QUALITY),
      .currentMedia = currentValue(*conn, dest, info.info, CUPS_MEDIA),
      .currentSides = currentValue(*conn, dest, info.info, CUPS_SIDES),
      .currentQuality = currentValue(*conn, dest, info.info, CUPS_PRINT_QUALITY),
  };
  if (!dialog_)
    return fail(ErrorKind::unsupported,
                fmt::sprintf(kPreferencesFailed, "대화상자를 열 수 없습니다"));
  // The callback gets copies and nothing from this call's connection, so it can run after this
  // function has returned. The target is the resolved name, so the answer goes to the printer that
  // was shown even if the default has changed since.
  const CupsLimits limits = limits_;
  const std::string target = choices.printer;
  auto shown = dialog_(choices, [limits, target](const std::optional<PreferenceAnswer>& answer) {
    // What a closed dialog answers is nobody's to report: the page asked only to show it.
    if (answer) (void)savePrinterPreferences(limits, target, *answer);
  });
  if (!shown)
    return fail(shown.error().kind, fmt::sprintf(kPreferencesFailed, shown.error().message));
  return ok();
}

// Loads the destinations afresh, changes the options of one and writes the list back. An empty
// field in the answer leaves that option as it was.
Status savePrinterPreferences(const CupsLimits& limits, const std::string& printer,
                              const PreferenceAnswer& answer) {
  std::string reason;
  auto conn = Connection::open(limits, nullptr, reason);
  if (!conn) return fail(ErrorKind::failed, reason);
  Destinations dests;
  if (!dests.load(*conn)) return fail(ErrorKind::failed, conn->reason());
  cups_dest_t* dest = dests.find(printer);
  if (!dest) return fail(ErrorKind::notFound, kUnknownPrinter);
  const auto set = [dest](const char* option, const std::string& value) {
    if (!value.empty()) {
      // cupsAddOption may reallocate the array and replaces a value of the same name, so both the
      // new count and the pointer must be stored.
      dest->num_options = cupsAddOption(option, value.c_str(), dest->num_options, &dest->options);
    }
  };
  set(CUPS_MEDIA, answer.media);
  set(CUPS_SIDES, answer.sides);
  set(CUPS_PRINT_QUALITY, answer.quality);
  const auto all = dests.all();
  // The whole list is passed because CUPS saves exactly what it is given; with only the changed
  // entry, the saved options of the others would be lost.
  if (cupsSetDests2(conn->get(), static_cast<int>(all.size()), all.data()) != 0) {
    return fail(ErrorKind::failed, conn->reason());
  }
  return ok();
}

Result<PrintHandover> CupsPrintBackend::printFile(const CancelToken& cancel, std::string_view path,
                                                  std::string_view printer,
                                                  ProgressSink& progress) {
  auto file = checkPrintFile(path);
  if (!file) return std::unexpected(file.error());
  const std::string name(trimWhiteSpace(printer));
  // Words a failure by what was asked for: the default printer for a blank name, else the name as
  // given. The kind is ErrorKind::failed in both.
  const auto refused = [&name](const std::string& why) {
    return name.empty() ? fail(ErrorKind::failed, fmt::sprintf(kDefaultPrinterFailed, why))
                        : fail(ErrorKind::failed, fmt::sprintf(kPrinterFailed, name, why));
  };

  std::string reason;
  auto conn = Connection::open(limits_, &cancel, reason);
  if (!conn) return refused(reason);
  Destinations dests;
  if (!dests.load(*conn)) {
    // A cancel also makes the load fail, so the token is asked first; otherwise the user's own
    // cancel would be shown as a printer error.
    if (cancel.cancelled()) return fail(ErrorKind::cancelled, kCancelled);
    return refused(conn->reason());
  }
  cups_dest_t* dest = dests.find(name);
  if (!dest) return refused(name.empty() ? kNoDefaultPrinter : kUnknownPrinter);
  // The resolved name goes into the handover, so cancelJob finds the right queue even when the
  // caller gave a blank name.
  const std::string target = destName(*dest);
  const DestInfo info(cupsCopyDestInfo(conn->get(), dest));
  if (!info.info) return refused(conn->reason());

  // Opened before the job is created, so an unreadable file leaves no job behind.
  FileDescriptor fd(::open(file->c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return refused(std::strerror(errno));
  std::error_code ec;
  // If the size cannot be read this becomes -1 and printing goes on, since the total is used only
  // for progress reports.
  const auto total = static_cast<int64_t>(fs::file_size(*file, ec));

  if (cancel.cancelled()) return fail(ErrorKind::cancelled, kCancelled);
  int jobId = 0;
  // The destination's saved options go with the job, as `lp` sends them.
  const ipp_status_t created = cupsCreateDestJob(conn->get(), dest, info.info, &jobId, kJobTitle,
                                                 dest->num_options, dest->options);
  // Success needs both an OK status and a positive job id, because the later requests and the
  // withdrawal address the job by that id.
  if (created > IPP_STATUS_OK_CONFLICTING || jobId <= 0) {
    if (cancel.cancelled()) return fail(ErrorKind::cancelled, kCancelled);
    return refused(conn->reason());
  }
  // From here on every way out that does not hand the job over withdraws it. The request in
  // flight is dropped first (closing its connection), so the scheduler never completes a
  // document that was cut short.
  const auto withdraw = [&](Result<PrintHandover> outcome) {
    conn.reset();
    withdrawJob(limits_, dest, jobId);
    return outcome;
  };
  const auto cancelledOrRefused = [&]() -> Result<PrintHandover> {
    if (cancel.cancelled()) return fail(ErrorKind::cancelled, kCancelled);
    return refused(conn->reason());
  };

  conn->progressed();
  const std::string docName = file->filename().string();
  // The final 1 marks this as the job's last document. HTTP_STATUS_CONTINUE means the scheduler is
  // ready for the file data.
  if (cupsStartDestDocument(conn->get(), dest, info.info, jobId, docName.c_str(), CUPS_FORMAT_PDF,
                            0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
    return withdraw(cancelledOrRefused());
  }
  std::vector<char> chunk(kChunkBytes);
  int64_t sent = 0;
  // A file of 600 KiB normally goes out as 256, 256 and 88 KiB with a progress report after each,
  // and the next read returns 0 and ends the loop.
  for (;;) {
    if (cancel.cancelled()) return withdraw(fail(ErrorKind::cancelled, kCancelled));
    const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    // A read interrupted by a signal is tried again, by way of the token check above.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return withdraw(refused(std::strerror(errno)));
    if (got == 0) break;
    // Renewed before each write, so every chunk has the full silence limit and a slow disk read is
    // not counted against the scheduler.
    conn->progressed();
    if (cupsWriteRequestData(conn->get(), chunk.data(), static_cast<size_t>(got)) !=
        HTTP_STATUS_CONTINUE) {
      return withdraw(cancelledOrRefused());
    }
    sent += got;
    progress.report({.phase = "spool", .current = sent, .total = total, .message = {}});
  }
  // Finishing waits for the scheduler's answer to the whole document, so that wait also starts
  // with a full limit.
  conn->progressed();
  if (cupsFinishDestDocument(conn->get(), dest, info.info) > IPP_STATUS_OK_CONFLICTING) {
    return withdraw(cancelledOrRefused());
  }
  // Catches a cancel that came while the document was being finished; the job is complete by now
  // but is still withdrawn.
  if (cancel.cancelled()) return withdraw(fail(ErrorKind::cancelled, kCancelled));
  // Returned once the scheduler has accepted the document, which does not mean that it has been
  // printed.
  return PrintHandover{.printer = target, .jobId = jobId};
}

// Works from the handover alone, on a new connection and without a token, so it does not depend on
// the print call that made the job. The printer must still be listed under the recorded name.
Status CupsPrintBackend::cancelJob(const PrintHandover& job) {
  std::string reason;
  auto conn = Connection::open(limits_, nullptr, reason);
  if (!conn) return fail(ErrorKind::failed, reason);
  Destinations dests;
  if (!dests.load(*conn)) return fail(ErrorKind::failed, conn->reason());
  cups_dest_t* dest = dests.find(job.printer);
  if (!dest) return fail(ErrorKind::notFound, kUnknownPrinter);
  if (cupsCancelDestJob(conn->get(), dest, job.jobId) > IPP_STATUS_OK_CONFLICTING) {
    return fail(ErrorKind::failed, conn->reason());
  }
  return ok();
}

}  // namespace tarvex::printing
