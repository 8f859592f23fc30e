/*
 * Asks the web service, then if needed the direct server, for the newest version and turns either
 * answer into one UpdateCheckResult. Both paths send their request through fetchCapped, which
 * applies the limits and words transport failures, then parse the JSON without exceptions and copy
 * the fields over. Each failure returns early with `success` still false and a message. The web
 * service's version is compared here, whereas the direct server states itself whether an update is
 * needed.
 */
#include "update/update_check.hpp"

#include <charconv>
#include <optional>

#include <fmt/printf.h>
#include <nlohmann/json.hpp>

#include "base/trim_text.hpp"
#include "update/update_http.hpp"
#include "update/update_url.hpp"
#include "update/update_versions.hpp"

namespace tarvex::update {

namespace {

using nlohmann::json;

// The placeholders of these messages must match the arguments of their fmt::sprintf calls in
// number, order and type; kNoConnection, for one, takes the server's base first and the error text
// second.
constexpr const char* kURLRefused = "업데이트 URL 검증 실패: %s";
constexpr const char* kRequestBuildFailed = "업데이트 요청 생성 실패: %s";
constexpr const char* kNoConnection = "업데이트 서버에 연결할 수 없습니다.\n%s\n(%s)";
constexpr const char* kReadFailed = "응답 읽기 실패";
constexpr const char* kBadFormat = "응답 형식 오류";
constexpr const char* kBadDirectFormat = "응답 형식 오류 (HTTP %d, %s)";
constexpr const char* kNoUpdateInfo = "업데이트 정보를 찾을 수 없습니다.";

// `text` holds the body, which has been moved out of `response`; take only the status and headers
// from the latter.
struct Body {
  HttpResponse response;
  std::string text;
};

// The exchange with its body capped; a failure already worded as the check's message. A body
// past the cap reads as empty, so its answer is malformed.
std::expected<Body, std::string> fetchCapped(HttpRequest request, std::string_view base,
                                             const CheckLimits& limits) {
  // The limits overwrite whatever timeout and cap the caller's request carried.
  request.timeout = limits.timeout;
  request.bodyCap = limits.bodyLimit;
  auto response = httpExchange(request);
  if (!response) {
    const HttpError& e = response.error();
    switch (e.failure) {
      case HttpFailure::build:
        return std::unexpected(fmt::sprintf(kRequestBuildFailed, e.message));
      case HttpFailure::read:
        return std::unexpected(std::string(kReadFailed));
      case HttpFailure::tooLarge:
        // Status and content type are kept because the direct check prints them in its format
        // message.
        return Body{HttpResponse{e.status, e.contentType, {}}, {}};
      default:
        return std::unexpected(fmt::sprintf(kNoConnection, std::string(base), e.message));
    }
  }
  // The body is taken out before the response is moved; the other way round, it would be read from
  // a moved-from object.
  std::string text = std::move(response->body);
  return Body{std::move(*response), std::move(text)};
}

// Lenient readers: a missing key or null leaves the value alone, a key of another type makes the
// whole answer malformed.
bool readText(const json& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool readBool(const json& object, const char* key, bool& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

// Accepts only JSON integers: 2048 is read, while 2048.0 or "2048" makes the answer malformed. The
// web service's size goes through the more tolerant homepageFileSize instead.
bool readInteger(const json& object, const char* key, int64_t& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

// The web service's fileSize: a number, or a number in quotes; anything else reads as 0.
std::optional<int64_t> homepageFileSize(const json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (d == static_cast<double>(static_cast<int64_t>(d))) return static_cast<int64_t>(d);
    return 0;
  }
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    const std::string_view digits = trimWhiteSpace(text);
    int64_t parsed = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // The number must fill the whole trimmed text: "2048" gives 2048, but "2048KB" stops at the K
    // and gives 0, as does a value too large for int64_t. from_chars skips no leading white space,
    // hence the trim.
    if (ec == std::errc() && end == digits.data() + digits.size()) return parsed;
    return 0;
  }
  if (value.is_null()) return 0;
  // A boolean, array or object ends here, and parseHomepage then refuses the whole answer instead
  // of taking the size as 0.
  return std::nullopt;
}

struct HomepageData {
  std::string version, releaseNotes, fileName, downloadUrl;
  std::string checksum, sha256, hash, fileHash;
  int64_t fileSize = 0;
};

// Keeps `data` optional so that a well-formed answer without it can still pass on the service's
// message.
struct HomepageResponse {
  bool success = false;
  std::string message;
  std::optional<HomepageData> data;
};

// nullopt means malformed. An answer that is well formed but has missing or null `data` comes back
// with `data` empty, and the caller words the two cases differently.
std::optional<HomepageResponse> parseHomepage(const std::string& text) {
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  HomepageResponse out;
  if (!readBool(doc, "success", out.success) || !readText(doc, "message", out.message)) {
    return std::nullopt;
  }
  const auto data = doc.find("data");
  if (data == doc.end() || data->is_null()) return out;
  if (!data->is_object()) return std::nullopt;
  HomepageData d;
  // Pairs each key with the member it fills; a new text field needs a member in HomepageData and a
  // row here. One value of the wrong type rejects the answer.
  for (const auto& [key, field] : {std::pair{"version", &d.version},
                                   {"releaseNotes", &d.releaseNotes},
                                   {"fileName", &d.fileName},
                                   {"downloadUrl", &d.downloadUrl},
                                   {"checksum", &d.checksum},
                                   {"sha256", &d.sha256},
                                   {"hash", &d.hash},
                                   {"fileHash", &d.fileHash}}) {
    if (!readText(*data, key, *field)) return std::nullopt;
  }
  if (const auto size = data->find("fileSize"); size != data->end()) {
    const auto parsed = homepageFileSize(*size);
    if (!parsed) return std::nullopt;
    d.fileSize = *parsed;
  }
  out.data = std::move(d);
  return out;
}

// The checksum may come under any of four keys; the first that is not blank wins. With checksum "
// " and sha256 "ab12" the result is "ab12", and with none it is empty.
std::string homepageChecksum(const HomepageData& data) {
  for (const std::string* candidate : {&data.checksum, &data.sha256, &data.hash, &data.fileHash}) {
    const auto trimmed = trimWhiteSpace(*candidate);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

// The display name is escaped because it has to stay a single path segment, whatever characters it
// contains.
std::string directPathBase(const UpdateSettings& settings, std::string_view base) {
  return std::string(base) + "/api/" + escapePathSegment(settings.displayName);
}

}  // namespace

// The JSON library finds this function through the namespace of UpdateCheckResult, so it has to
// stay outside the unnamed one. A field added to the struct reaches the JSON only when it is
// listed here.
void to_json(json& j, const UpdateCheckResult& r) {
  j = json{{"success", r.success},
           {"needsUpdate", r.needsUpdate},
           {"currentVersion", r.currentVersion},
           {"latestVersion", r.latestVersion},
           {"releaseNotes", r.releaseNotes},
           {"fileName", r.fileName},
           {"checksum", r.checksum},
           {"fileSize", r.fileSize},
           {"message", r.message},
           {"serverUrl", r.serverUrl},
           {"downloadUrl", r.downloadUrl}};
}

// Blank text gives the product's standard download address and a full http or https address is
// kept. Anything else is a path on the service: "/files/a.zip" is appended as it is, and
// "files/a.zip" gets the missing slash.
std::string resolveHomepageDownloadURL(const UpdateSettings& settings, std::string_view text) {
  const std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) {
    return settings.serviceBase + "/api/product/" + settings.productId + "/download";
  }
  if (trimmed.starts_with("https://") || trimmed.starts_with("http://")) {
    return std::string(trimmed);
  }
  if (trimmed.front() == '/') return settings.serviceBase + std::string(trimmed);
  return settings.serviceBase + "/" + std::string(trimmed);
}

// The version is sanitised before it is escaped, so that escaping works on the final text of the
// segment.
std::string directDownloadURL(const UpdateSettings& settings, std::string_view base,
                              std::string_view version) {
  return directPathBase(settings, base) + "/download/version/" +
         escapePathSegment(sanitizeVersion(version));
}

UpdateCheckResult checkUpdateViaHomepage(const UpdateSettings& settings,
                                         const CheckLimits& limits) {
  UpdateCheckResult result;
  // Filled in before anything can fail, so results of failed checks also name the version and the
  // server.
  result.currentVersion = settings.currentVersion;
  result.serverUrl = settings.serviceBase;

  const std::string url =
      settings.serviceBase + "/api/product/" + settings.productId + "/latest-version";
  // Checked before the request is built, so a refused address is never contacted.
  if (auto st = validateUpdateURL(url, settings.allowedHosts); !st) {
    result.message = fmt::sprintf(kURLRefused, st.error().message);
    return result;
  }
  HttpRequest request;
  request.url = url;
  request.headers = {"Accept: application/json"};
  // Checking the first address says nothing about where a redirect leads, so the next address is
  // held to the same allowed hosts. The lambda refers to `settings`, which works because the
  // exchange ends within this call.
  request.checkRedirect = [&settings](std::string_view next) -> Status {
    if (auto st = validateUpdateURL(next, settings.allowedHosts); !st) {
      return fail(st.error().kind, fmt::sprintf(kURLRefused, st.error().message));
    }
    return ok();
  };
  auto body = fetchCapped(std::move(request), settings.serviceBase, limits);
  if (!body) {
    result.message = body.error();
    return result;
  }
  const auto parsed = parseHomepage(body->text);
  if (!parsed) {
    result.message = kBadFormat;
    return result;
  }
  // `data` must be tested before its version is read. A refusal, absent data and a blank version
  // all end here, and the service's own message is preferred to the general one.
  if (!parsed->success || !parsed->data || trimWhiteSpace(parsed->data->version).empty()) {
    result.message = parsed->message.empty() ? kNoUpdateInfo : parsed->message;
    return result;
  }
  const HomepageData& data = *parsed->data;
  result.success = true;
  result.latestVersion = std::string(trimWhiteSpace(data.version));
  result.fileName = data.fileName;
  result.releaseNotes = data.releaseNotes;
  result.checksum = homepageChecksum(data);
  result.downloadUrl = resolveHomepageDownloadURL(settings, data.downloadUrl);
  result.fileSize = data.fileSize;
  // Negative means the running version is the older one; an equal or newer running version needs
  // no update and gets the up-to-date message.
  result.needsUpdate = compareVersions(settings.currentVersion, result.latestVersion) < 0;
  if (!result.needsUpdate) result.message = kUpToDate;
  return result;
}

// Takes the server's word for `needsUpdate` and compares no versions itself. `success` is likewise
// the server's, so a well-formed answer can still be a failed check.
UpdateCheckResult checkUpdateViaDirect(const UpdateSettings& settings, std::string_view base,
                                       const CheckLimits& limits) {
  UpdateCheckResult result;
  result.currentVersion = settings.currentVersion;
  result.serverUrl = std::string(base);

  HttpRequest request;
  request.method = "POST";
  request.url = directPathBase(settings, base) + "/check-update";
  request.body = json{{"currentVersion", settings.currentVersion}}.dump();
  request.headers = {"Content-Type: application/json"};
  auto body = fetchCapped(std::move(request), base, limits);
  if (!body) {
    result.message = body.error();
    return result;
  }

  const json doc = json::parse(body->text, nullptr, false);
  std::string latest, message;
  bool success = false, needsUpdate = false;
  // The object test matters because find() on a JSON array simply finds nothing: without it, "[]"
  // would pass as an answer with every value at its default.
  bool wellFormed = !doc.is_discarded() && doc.is_object() && readBool(doc, "success", success) &&
                    readBool(doc, "needsUpdate", needsUpdate) &&
                    readText(doc, "latestVersion", latest) && readText(doc, "message", message);
  // Stays empty when `updateInfo` is missing or null. Its fields are read into a separate result,
  // so a malformed one leaves `result` without half of its values.
  std::optional<UpdateCheckResult> info;
  if (wellFormed) {
    const auto it = doc.find("updateInfo");
    if (it != doc.end() && !it->is_null()) {
      UpdateCheckResult fromInfo;
      std::string version;
      // A wrong type in here spoils the whole answer, even when the outer fields were fine.
      wellFormed = it->is_object() && readText(*it, "version", version) &&
                   readText(*it, "fileName", fromInfo.fileName) &&
                   readText(*it, "checksum", fromInfo.checksum) &&
                   readInteger(*it, "fileSize", fromInfo.fileSize) &&
                   readText(*it, "releaseNotes", fromInfo.releaseNotes);
      fromInfo.latestVersion = version;
      info = std::move(fromInfo);
    }
  }
  if (!wellFormed) {
    // Status and content type help to tell, for example, an HTML error page from broken JSON.
    result.message =
        fmt::sprintf(kBadDirectFormat, body->response.status, body->response.contentType);
    return result;
  }

  result.success = success;
  result.needsUpdate = needsUpdate;
  result.latestVersion = latest;
  if (!message.empty()) result.message = message;
  if (info) {
    result.fileName = info->fileName;
    result.checksum = info->checksum;
    result.fileSize = info->fileSize;
    result.releaseNotes = info->releaseNotes;
    // The outer latestVersion has priority; if it is missing and updateInfo has version "2.1.0",
    // the result is "2.1.0". This has to happen before the download address is built from it.
    if (result.latestVersion.empty()) result.latestVersion = info->latestVersion;
  }
  // Without a version there is no address to build, so downloadUrl stays empty even though an
  // update is needed.
  if (result.needsUpdate && !result.latestVersion.empty()) {
    result.downloadUrl = directDownloadURL(settings, base, result.latestVersion);
  }
  // A message from the server is kept, and a failed answer is not reported as up to date.
  if (result.success && !result.needsUpdate && result.message.empty()) result.message = kUpToDate;
  return result;
}

// A successful web service check ends here even when it finds no update. If it fails, its message
// is dropped and the direct server's result is returned, so a check can last two timeouts, 24 s
// with the default limits.
UpdateCheckResult CheckForUpdate(const UpdateSettings& settings, const UpdateEnvironment& env,
                                 const CheckLimits& limits) {
  if (!preferDirectUpdateServer(env)) {
    auto viaHomepage = checkUpdateViaHomepage(settings, limits);
    if (viaHomepage.success) return viaHomepage;
  }
  return checkUpdateViaDirect(settings, updateBaseURL(settings, env), limits);
}

}  // namespace tarvex::update
