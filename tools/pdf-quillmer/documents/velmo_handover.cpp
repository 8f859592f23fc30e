#include "documents/velmo_handover.hpp"

#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <nlohmann/json.hpp>

#include "base/trim_text.hpp"
#include "net/http_client.hpp"
#include "pdf/pdf_path_check.hpp"

namespace tarvex::documents {
namespace {

constexpr size_t kMaxErrorBytes = 4096;
constexpr const char* kGroupSizeMessage = "적용 방식은 2p 또는 3p여야 합니다";
constexpr const char* kAbsoluteFailedFormat = "저장 파일 경로 확인 실패: %s";
constexpr const char* kRequestFailedFormat = "PDF Velmo 적용 요청 생성 실패: %s";
constexpr const char* kNotRunningMessage =
    "열려 있는 PDF Velmo를 찾을 수 없습니다. PDF Velmo를 실행한 후 다시 시도해 주세요";
constexpr const char* kTimedOutMessage =
    "PDF Velmo가 파일을 적용하는 동안 대기 시간이 초과되었습니다. PDF Velmo에서 작업을 시작한 뒤 "
    "다시 시도해 주세요";
constexpr const char* kStatusFormat = "HTTP %d";
constexpr std::string_view kTimeoutWords = "시간이 초과";

// `text` without a UTF-8 sequence cut off at its end.
std::string_view wholeCharacters(std::string_view text) {
  size_t end = text.size();
  size_t back = 0;
  while (back < 4 && back < end &&
         (static_cast<unsigned char>(text[end - 1 - back]) & 0xC0) == 0x80) {
    ++back;
  }
  if (back < end) {
    const auto lead = static_cast<unsigned char>(text[end - 1 - back]);
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (need > back + 1) end -= back + 1;
  }
  return text.substr(0, end);
}

}  // namespace

Status applySavedPDFToVelmo(std::string_view path, int groupSize, const VelmoEndpoint& endpoint) {
  if (groupSize != 2 && groupSize != 3) return fail(ErrorKind::invalidArgument, kGroupSizeMessage);
  if (Status valid = pdf::validatePDFPath(path); !valid) return valid;
  std::error_code ec;
  const std::filesystem::path absolute =
      std::filesystem::absolute(std::string(trimWhiteSpace(path)), ec);
  if (ec) return fail(ErrorKind::fileSystem, fmt::sprintf(kAbsoluteFailedFormat, ec.message()));

  std::string body;
  try {
    body = nlohmann::ordered_json{{"filePath", absolute.lexically_normal().string()},
                                  {"groupSize", groupSize}}
               .dump();
  } catch (const std::exception& e) {
    return fail(ErrorKind::internal, fmt::sprintf(kRequestFailedFormat, e.what()));
  }
  // The first 4096 bytes of the body are kept, then the read stops: the status is known by now,
  // and a peer that keeps sending cannot make us hold more.
  std::string head;
  net::HttpRequest request{
      .method = "POST",
      .url = fmt::format("http://127.0.0.1:{}/apply", endpoint.port),
      .headers = {"Content-Type: application/json"},
      .body = std::move(body),
      .timeout = endpoint.timeout,
      .bodyCap = std::numeric_limits<size_t>::max(),  // the sink keeps the head and stops
      .sink = [&head](const net::HttpReply&, std::string_view bytes) {
        head.append(bytes.substr(0, kMaxErrorBytes - head.size()));
        return head.size() < kMaxErrorBytes;
      }};
  auto reply = net::httpExchange(request);
  if (!reply && reply.error().kind == net::HttpFailureKind::refused) {
    return fail(ErrorKind::internal, fmt::sprintf(kRequestFailedFormat, reply.error().reason));
  }
  const long status = reply ? reply->status : reply.error().status;
  if (status == 0) {
    // A service that took the request and then ran out of time is running: it is waiting, and
    // the user should hear so rather than be told to start it.
    if (!reply && reply.error().kind == net::HttpFailureKind::timeout && reply.error().connected) {
      return fail(ErrorKind::failed, kTimedOutMessage);
    }
    // Nothing answered: nobody listening, refused, or no connection within the time limit.
    return fail(ErrorKind::notFound, kNotRunningMessage);
  }
  // A transfer cut short after the status line (the body cap) still answered.
  if (status >= 200 && status <= 299) return ok();
  const std::string text(trimWhiteSpace(wholeCharacters(head)));
  if (status == 504 || text.find(kTimeoutWords) != std::string::npos) {
    return fail(ErrorKind::failed, kTimedOutMessage);
  }
  if (text.empty())
    return fail(ErrorKind::failed, fmt::sprintf(kStatusFormat, static_cast<int>(status)));
  return fail(ErrorKind::failed, text);
}

}  // namespace tarvex::documents
