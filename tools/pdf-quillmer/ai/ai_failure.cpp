/*
 * Turns a failed AI request into a classified record with Korean texts and a block of detail
 * lines. An HTTP error reply has its JSON "error" object read, gets a category from its status,
 * and may have that category replaced by phrases found in the provider's text; other errors enter
 * through the wrappers with a category their caller names or a fixed one. These paths end in
 * makeAIBleedError, which looks up the texts and passes the provider, model and reply values
 * through sanitizeAIBleedDetail before joining them. No state is kept between calls; the shared
 * data is a constant table.
 */
#include "ai/ai_failure.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "base/ascii_case.hpp"

namespace tarvex::ai {

namespace {

struct CategoryTexts {
  std::string_view name, title, message, action;
};

// `name` is both the lookup key and the text stored in the record, so it has to match the names
// returned by categoryOfStatus and set in readAIBleedHTTPError. The order of entries matters only
// to the fallback index in categoryTexts.
constexpr std::array<CategoryTexts, 17> kCategories{{
    {"authentication", "AI API 키를 확인하세요",
     "API 키가 올바르지 않거나 사용할 수 없는 상태입니다.",
     "설정 → AI API 설정에서 해당 제공사의 키를 다시 등록하세요."},
    {"permission", "AI 사용 권한을 확인하세요", "선택한 AI 모델을 사용할 권한이 없습니다.",
     "제공사 계정의 모델 권한·프로젝트 제한을 확인하거나 다른 모델을 선택하세요."},
    {"billing", "AI 결제 설정을 확인하세요",
     "API 잔액 또는 결제 한도 때문에 요청을 처리하지 못했습니다.",
     "제공사의 API 결제·사용 한도를 확인한 뒤 다시 실행하세요."},
    {"rate_limit", "AI 요청이 잠시 제한됐습니다", "요청이 많거나 API 사용 한도에 도달했습니다.",
     "잠시 기다린 뒤 다시 실행하고, 계속되면 결제·사용 한도를 확인하세요."},
    {"model", "AI 모델을 찾지 못했습니다",
     "설정한 이미지 모델이 없거나 현재 계정에서 제공되지 않습니다.",
     "AI API 설정의 모델 이름과 계정의 사용 가능 모델을 확인하세요."},
    {"request", "AI 요청을 처리하지 못했습니다",
     "AI 제공사가 요청 내용이나 옵션을 받아들이지 않았습니다.",
     "아래 상세 로그에서 거부된 항목을 확인하고 모델·품질·이미지 크기 설정을 확인하세요."},
    {"busy", "AI 요청이 처리 중입니다", "제공사에서 요청이 처리 중이거나 다른 요청과 충돌했습니다.",
     "잠시 기다린 뒤 제공사 사용 내역을 확인하고 다시 실행하세요."},
    {"policy", "AI 서비스 이용이 제한됐습니다",
     "제공사의 정책 또는 지역 제한으로 요청을 처리하지 못했습니다.",
     "제공사 계정의 이용 가능 지역과 서비스 정책을 확인하세요."},
    {"size", "AI에 보낼 이미지가 너무 큽니다", "AI 제공사가 허용하는 요청 크기를 초과했습니다.",
     "페이지를 한 장씩 처리하거나 이미지 크기 설정을 낮춰 다시 실행하세요."},
    {"safety", "AI 제공사가 생성을 제한했습니다",
     "제공사의 콘텐츠 처리 정책에 따라 이미지 생성을 거부했습니다.",
     "원고 내용을 확인하세요. 같은 요청을 반복해도 해결되지 않을 수 있습니다."},
    {"timeout", "AI 응답 대기 시간이 지났습니다", "정해진 시간 안에 AI 응답을 받지 못했습니다.",
     "제공사의 사용 내역을 확인한 뒤 다시 실행하세요. 응답을 못 받아도 요금이 발생했을 수 "
     "있습니다."},
    {"cancelled", "AI 요청이 취소됐습니다", "응답을 기다리던 작업이 중단됐습니다.",
     "필요하면 제공사의 사용 내역을 확인한 뒤 다시 실행하세요."},
    {"network", "AI 서버에 연결하지 못했습니다",
     "인터넷 연결 또는 AI 서버와의 통신에 문제가 있습니다.",
     "인터넷·방화벽·프록시 설정을 확인한 뒤 다시 실행하세요."},
    {"server", "AI 서버에서 오류가 발생했습니다", "AI 제공사 서버가 요청을 완료하지 못했습니다.",
     "잠시 후 다시 실행하세요. 제공사 사용 내역도 확인하세요."},
    {"response", "AI 응답을 사용할 수 없습니다",
     "받은 응답에 완성된 이미지가 없거나 이미지 형식·크기가 올바르지 않습니다.",
     "아래 상세 로그를 확인하세요. 사용 요금이 발생했을 수 있으니 제공사 사용 내역도 확인하세요."},
    {"configuration", "AI 연결 설정이 필요합니다",
     "AI 키·모델·품질 설정을 읽거나 확인하지 못했습니다.",
     "설정 → AI API 설정과 실행 파일 폴더의 .env를 확인하세요."},
    {"processing", "AI 결과를 PDF로 만들지 못했습니다",
     "AI 결과 확인 또는 PDF 합성 과정에서 문제가 발생했습니다.",
     "아래 상세 로그를 확인하세요. AI 생성이 끝난 요청은 요금이 발생했을 수 있습니다."},
}};

const CategoryTexts& categoryTexts(std::string_view name) {
  for (const auto& c : kCategories) {
    if (c.name == name) return c;
  }
  // Counted from zero, with "authentication" at 0. Adding, removing or moving an entry ahead of
  // this one changes the fallback without a compile error.
  return kCategories[14];  // "response"
}

bool tokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}
// Covers both base64 alphabets, the one with + and / and the one with - and _, plus the = padding.
bool longDataChar(char c) {
  return tokenChar(c) || c == '+' || c == '/' || c == '=';
}
// Go's \s: space, tab, line feed, form feed, carriage return (no vertical tab).
bool spaceChar(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
// Stopping at quotes, commas and braces keeps the punctuation around a value: "token=x}" loses the
// x but keeps its brace.
bool valueChar(char c) {
  return !spaceChar(c) && c != ',' && c != '"' && c != '\'' && c != '}';
}

// `word` at `at`, compared without case.
bool wordAt(std::string_view text, size_t at, std::string_view word) {
  // `at` must not exceed text.size(), or the unsigned subtraction wraps and the loop reads past
  // the end. At exactly text.size() a non-empty word simply fails to match.
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = text[at + i];
    // Only the text is folded, so `word` has to be given in lower case; "AIza" is therefore looked
    // up as "aiza".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// Counts the characters from `at` on that `in` accepts; 0 when the first one fails or `at` is at
// or past the end. It is a plain loop, so a very long run costs no stack.
size_t runOf(std::string_view text, size_t at, bool (*in)(char)) {
  size_t end = at;
  while (end < text.size() && in(text[end])) ++end;
  return end - at;
}

// The length of a credential starting at `at`, 0 when none does. The alternatives are tried in
// the pattern's order, each taking as much as it can, as the leftmost-first match would:
//   sk-[A-Za-z0-9_-]{8,} | AIza[A-Za-z0-9_-]{12,} | Bearer\s+\S+ |
//   (api[_ -]?key|authorization|token|secret)\s*[=:]\s*['"]?[^\s,'"}]+      (without case)
size_t credentialAt(std::string_view text, size_t at) {
  if (wordAt(text, at, "sk-")) {
    const size_t run = runOf(text, at + 3, tokenChar);
    // A prefix with too short a run falls through to the later alternatives instead of ending the
    // search.
    if (run >= 8) return 3 + run;
  }
  if (wordAt(text, at, "aiza")) {
    const size_t run = runOf(text, at + 4, tokenChar);
    if (run >= 12) return 4 + run;
  }
  if (wordAt(text, at, "bearer")) {
    const size_t spaces = runOf(text, at + 6, spaceChar);
    if (spaces > 0) {
      // Everything up to the next whitespace belongs to the token, so dots and other punctuation
      // in it are taken too.
      const size_t run = runOf(text, at + 6 + spaces, [](char c) { return !spaceChar(c); });
      if (run > 0) return 6 + spaces + run;
    }
  }
  size_t word = 0;
  if (wordAt(text, at, "api")) {
    // With a separator, as in "api_key", "api key" or "api-key", the word is 7 characters long;
    // "apikey" without one is 6.
    size_t next = at + 3;
    if (next < text.size() && (text[next] == '_' || text[next] == ' ' || text[next] == '-') &&
        wordAt(text, next + 1, "key")) {
      word = 7;
    } else if (wordAt(text, next, "key")) {
      word = 6;
    }
  } else if (wordAt(text, at, "authorization")) {
    word = 13;
  } else if (wordAt(text, at, "token")) {
    word = 5;
  } else if (wordAt(text, at, "secret")) {
    word = 6;
  }
  if (word == 0) return 0;
  size_t p = at + word;
  p += runOf(text, p, spaceChar);
  // The word alone is no credential; a = or : has to follow it. In {"api_key": "v4lue"} a quote
  // comes right after the word, so nothing matches there.
  if (p >= text.size() || (text[p] != '=' && text[p] != ':')) return 0;
  ++p;
  p += runOf(text, p, spaceChar);
  // Only an opening quote is taken. The closing one ends the value run and stays in the text.
  if (p < text.size() && (text[p] == '"' || text[p] == '\'')) ++p;
  const size_t run = runOf(text, p, valueChar);
  if (run == 0) return 0;
  // "Authorization: Bearer <token>": the value is the token, not the word "Bearer" before it,
  // which alone would leave the token in the text.
  if (run == 6 && wordAt(text, p, "bearer")) {
    // For "Authorization: Bearer abc.def-ghi next", p is 15 after the colon and space. Adding 6
    // for "Bearer", 1 space and 11 token characters gives a length of 33, which leaves " next" in
    // place. If no token follows, the word "Bearer" itself is taken as the value.
    const size_t spaces = runOf(text, p + 6, spaceChar);
    const size_t token = runOf(text, p + 6 + spaces, [](char c) { return !spaceChar(c); });
    if (spaces > 0 && token > 0) return p + 6 + spaces + token - at;
  }
  return p + run - at;
}

// Tries each position in turn, with no word boundary needed before a match. Scanning resumes
// behind the match, so the marker is not scanned again in this pass.
std::string replaceCredentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (const size_t length = credentialAt(text, i); length > 0) {
      out += "[인증 정보 숨김]";
      i += length;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string replaceLongData(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t run = runOf(text, i, longDataChar);
    if (run >= 100) {
      out += "[긴 데이터 생략]";
      i += run;
    } else if (run > 0) {
      // A run under 100 is copied whole instead of one character at a time. Otherwise its tail
      // would be measured again at each step.
      out.append(text.substr(i, run));
      i += run;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// `what` must not be empty: find would then match at `i` each time without moving on, and the loop
// would not end.
std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  for (size_t i = 0;;) {
    const size_t at = text.find(what, i);
    if (at == std::string_view::npos) {
      out.append(text.substr(i));
      return out;
    }
    out.append(text.substr(i, at - i));
    out.append(with);
    i = at + what.size();
  }
}

// The first `limit` code points of UTF-8 `text` and whether anything was cut.
bool cutAtCodePoints(std::string& text, size_t limit) {
  size_t points = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a code point and are not counted, so the cut falls on a
    // lead byte and splits no character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Reached only when one more code point follows the limit, so a text of exactly `limit` code
    // points is left whole.
    if (points == limit) {
      text.resize(i);
      return true;
    }
    ++points;
  }
  return false;
}

// What a body's "error" object holds; all empty when the body does not decode as expected.
struct ProviderError {
  std::string message, code, type, status, param;
};

ProviderError readProviderError(std::string_view body) {
  // With exceptions turned off, a body that is not JSON, such as an HTML page or an empty one,
  // comes back as a discarded value.
  const auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {};
  const auto e = j.find("error");
  if (e == j.end() || e->is_null()) return {};
  if (!e->is_object()) return {};
  ProviderError out;
  for (auto [key, field] : {std::pair{"message", &out.message}, std::pair{"type", &out.type},
                            std::pair{"status", &out.status}, std::pair{"param", &out.param}}) {
    const auto it = e->find(key);
    if (it == e->end() || it->is_null()) continue;
    // One field of the wrong type drops the fields already read as well; a missing or null field
    // is merely skipped.
    if (!it->is_string()) return {};
    *field = it->get<std::string>();
  }
  if (const auto code = e->find("code"); code != e->end()) {
    // The code may be a number or a string, so its JSON text is taken and the outer quotes are
    // stripped: 404 gives 404, "model_not_found" loses its quotes, and null becomes the word null.
    std::string raw = code->dump();
    const size_t first = raw.find_first_not_of('"');
    const size_t last = raw.find_last_not_of('"');
    out.code = first == std::string::npos ? "" : raw.substr(first, last - first + 1);
  }
  return out;
}

// The first guess from the status alone; readAIBleedHTTPError may replace it after reading the
// body.
std::string_view categoryOfStatus(long status) {
  switch (status) {
    case 401:
      return "authentication";
    case 402:
      return "billing";
    case 403:
      return "permission";
    case 404:
      return "model";
    case 408:
    case 504:
      return "timeout";
    case 409:
    case 425:
      return "busy";
    case 413:
      return "size";
    case 429:
      return "rate_limit";
    case 451:
      return "policy";
    default:
      break;
  }
  // Redirects count as a connection problem. Of what remains, 500 and up is "server" and the rest,
  // such as 400 or 418, is "request".
  if (status >= 300 && status <= 399) return "network";
  return status < 500 ? "request" : "server";
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string_view httpReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      // A status without a phrase, such as 520, still shows its number in the detail lines.
      return "";
  }
}

std::string sanitizeAIBleedDetail(std::string_view text, const aiBleedConfig& config) {
  std::string out(text);
  // The configured key goes first, so it gets its own marker even when it also has the "sk-"
  // shape, and is found even when it has no known shape. The check keeps an empty key away from
  // replaceAll.
  if (!config.key.empty()) out = replaceAll(out, config.key, "[API 키 숨김]");
  // Credentials go before long data because a run like "token=" plus 100 letters is also one long
  // data run.
  out = replaceLongData(replaceCredentials(out));
  std::erase_if(out, [](char c) {
    // Without the unsigned cast, bytes of Korean text would be negative where char is signed, and
    // would be erased as control characters.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 && u != '\t' && u != '\n';
  });
  // Cutting comes last, since a credential cut in half could be too short to be recognised. The
  // suffix is added on top of the 2,400 code points.
  if (cutAtCodePoints(out, 2400)) out += "… [이하 생략]";
  return out;
}

AIBleedError makeAIBleedError(const aiBleedConfig& config, std::string_view category,
                              int httpStatus, std::string_view requestID,
                              std::string_view errorCode, std::string_view errorType,
                              std::string_view detail) {
  const CategoryTexts& texts = categoryTexts(category);
  AIBleedFailure f;
  f.provider = sanitizeAIBleedDetail(config.provider.empty() ? "openai" : config.provider, config);
  f.model = sanitizeAIBleedDetail(config.model, config);
  // The name comes from the table entry, so an unknown category is stored as "response", not as
  // the caller passed it.
  f.category = std::string(texts.name);
  f.httpStatus = httpStatus;
  f.title = std::string(texts.title);
  f.message = std::string(texts.message);
  f.action = std::string(texts.action);
  std::string d = "제공사: " + f.provider + "\n모델: " + f.model + "\n오류 분류: " + f.category;
  // 0 means that no HTTP reply was involved, and the status line is left out.
  if (httpStatus != 0) {
    d += "\nHTTP 상태: " + std::to_string(httpStatus) + " " +
         std::string(httpReasonPhrase(httpStatus));
  }
  // Each value is sanitized on its own, so the length limit applies per line value and not to the
  // whole block. A value that is empty afterwards gets no line.
  const auto line = [&d, &config](std::string_view label, std::string_view value) {
    const std::string clean = sanitizeAIBleedDetail(value, config);
    if (!clean.empty()) d += "\n" + std::string(label) + ": " + clean;
  };
  line("API 오류 코드", errorCode);
  line("API 오류 유형", errorType);
  line("요청 ID", requestID);
  line("상세 내용", detail);
  d += "\n자동 재요청: 하지 않음";
  f.details = std::move(d);
  // The category tells the caller all it needs; a cancel is an outcome of its own.
  const ErrorKind kind = f.category == "cancelled" ? ErrorKind::cancelled : ErrorKind::failed;
  // The braces evaluate their items from left to right, so f.text() is read before `f` is moved
  // from.
  AIBleedError error{Error(kind, f.text()), std::move(f)};
  return error;
}

AIBleedError readAIBleedHTTPError(const net::HttpReply& reply, const aiBleedConfig& config) {
  // Limits the work on huge replies. A JSON object cut off here no longer parses, and the status
  // alone then decides the category.
  const std::string_view body = std::string_view(reply.body).substr(0, 65536);
  const ProviderError e = readProviderError(body);
  // The status word is preferred because the code beside it can be a bare number, as in 403 with
  // "PERMISSION_DENIED". Only the chosen one is shown and searched below.
  const std::string shownCode = !e.status.empty() ? e.status : e.code;
  std::string_view category = categoryOfStatus(reply.status);
  const std::string text = lowerAscii(shownCode + " " + e.type + " " + e.message);
  // The phrases have to be lower case, like `text`. The first matching group wins and overrides
  // the status: a 400 with "insufficient_quota" becomes "billing", while a text that also names an
  // invalid key stays "authentication".
  if (containsAny(text,
                  {"api key not valid", "api key expired", "invalid_api_key", "api_key_invalid",
                   "incorrect api key", "api key was reported as leaked"})) {
    category = "authentication";
  } else if (containsAny(text, {"insufficient_quota", "billing", "credit balance"})) {
    category = "billing";
  } else if (containsAny(text, {"content_policy", "safety", "moderation_blocked"})) {
    category = "safety";
  } else if (containsAny(text, {"model_not_found"})) {
    category = "model";
  } else if (containsAny(text, {"unsupported_country", "unsupported_region"})) {
    category = "policy";
  }
  std::string detail = e.message;
  // The line break survives sanitizing, so the parameter gets its own line under the message.
  if (!e.param.empty()) detail += "\n요청 항목: " + e.param;
  if (detail.empty()) detail = "제공사가 상세 오류 메시지를 반환하지 않았습니다.";
  std::string requestID = reply.header("x-request-id");
  if (requestID.empty()) requestID = reply.header("x-goog-request-id");
  return makeAIBleedError(config, category, static_cast<int>(reply.status), requestID, shownCode,
                          e.type, detail);
}

AIBleedError wrapAIBleedError(AIBleedError error, std::string_view category,
                              const aiBleedConfig& config) {
  // The innermost classification is the most precise, so it is kept and the given category is
  // ignored.
  if (error.info) return error;
  // The error kind is set anew from the category, so only "cancelled" yields a cancelled error
  // here.
  return makeAIBleedError(config, category, 0, "", "", "", error.error.message);
}

AIBleedError wrapAIBleedResponseError(AIBleedError error, int httpStatus,
                                      std::string_view requestID, const aiBleedConfig& config) {
  if (error.info) return error;
  return makeAIBleedError(config, "response", httpStatus, requestID, "invalid_response", "",
                          error.error.message);
}

}  // namespace tarvex::ai
