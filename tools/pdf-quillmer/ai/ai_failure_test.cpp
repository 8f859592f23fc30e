// The AI failure report: classification of error replies, the cleaning of detail texts and the
// wrappers that keep the innermost classification.
#include "ai/ai_failure.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvex::ai {
namespace {

// The key also fits the "sk-" credential shape, so the tests can tell that its own marker is
// applied before the general one.
aiBleedConfig config() {
  aiBleedConfig c;
  c.provider = "openai";
  c.model = "gpt-image-2";
  c.key = "sk-configured-secret-key-1234";
  return c;
}

net::HttpReply reply(long status, std::string body,
                     std::map<std::string, std::string> headers = {}) {
  net::HttpReply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

// Covers both stages of classification: bodies whose phrases override the status, and empty or
// unreadable bodies where the status decides alone.
TEST(AIFailure, ClassifiesErrorRepliesByStatusThenByTheirTexts) {
  struct Case {
    long status;
    std::string body;
    const char* category;
    // When set, the exact line expected in the details, label included.
    const char* codeLine;  // nullptr: no code line
  };
  // Several statuses are paired with a text that disagrees with them: 403 with
  // "unsupported_region" has to end as "policy", and 400 with "model_not_found" as "model". A null
  // code is still shown as the word null, and a numeric 404 as its digits.
  const std::vector<Case> cases = {
      {401, R"({"error":{"message":"Incorrect API key provided","code":"invalid_api_key"}})",
       "authentication", "API 오류 코드: invalid_api_key"},
      {400, R"({"error":{"message":"You exceeded your quota","code":"insufficient_quota"}})",
       "billing", "API 오류 코드: insufficient_quota"},
      {400, R"({"error":{"message":"size must be one of ...","code":null,"param":"size"}})",
       "request", "API 오류 코드: null"},
      {403,
       R"({"error":{"code":403,"status":"PERMISSION_DENIED","message":"unsupported_region for this key"}})",
       "policy", "API 오류 코드: PERMISSION_DENIED"},
      {400, R"({"error":{"type":"image_generation_user_error","code":"moderation_blocked"}})",
       "safety", "API 오류 코드: moderation_blocked"},
      {404, R"({"error":{"code":404,"message":"not here"}})", "model", "API 오류 코드: 404"},
      {400, R"({"error":{"code":"model_not_found"}})", "model", "API 오류 코드: model_not_found"},
      {302, "", "network", nullptr},
      {402, "", "billing", nullptr},
      {408, "", "timeout", nullptr},
      {409, "", "busy", nullptr},
      {413, "", "size", nullptr},
      {425, "", "busy", nullptr},
      {429, R"({"error":{"message":"Rate limit reached","type":"requests"}})", "rate_limit",
       nullptr},
      {451, "", "policy", nullptr},
      {503, "<html>unavailable</html>", "server", nullptr},
      {504, "", "timeout", nullptr},
      {418, "", "request", nullptr},
      {500, R"({"error":{"message":7}})", "server", nullptr},  // wrong types: nothing read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.empty() ? std::to_string(c.status) : c.body);
    const AIBleedError e = readAIBleedHTTPError(reply(c.status, c.body), config());
    ASSERT_TRUE(e.info);
    EXPECT_EQ(e.info->category, c.category);
    EXPECT_EQ(e.info->httpStatus, c.status);
    if (c.codeLine != nullptr) {
      // The line breaks on both sides make this a whole-line match. The code line cannot be the
      // last one, because the retry line follows it.
      EXPECT_NE(e.info->details.find(std::string("\n") + c.codeLine + "\n"), std::string::npos)
          << e.info->details;
    } else {
      EXPECT_EQ(e.info->details.find("API 오류 코드"), std::string::npos) << e.info->details;
    }
  }
}

// Compares the whole block, which fixes the order of the lines. The body has no code, so that line
// is missing, and the request id comes from the second header tried because the first is absent.
TEST(AIFailure, DetailLinesNameTheReplyAndEndWithTheRetryLine) {
  const AIBleedError e = readAIBleedHTTPError(
      reply(
          401,
          R"({"error":{"message":"API key not valid","type":"invalid_request_error","param":"key"}})",
          {{"x-goog-request-id", "goog-7"}}),
      config());
  ASSERT_TRUE(e.info);
  EXPECT_EQ(
      e.info->details,
      "제공사: openai\n모델: gpt-image-2\n오류 분류: authentication\nHTTP 상태: 401 Unauthorized\n"
      "API 오류 유형: invalid_request_error\n요청 ID: goog-7\n상세 내용: API key not valid\n"
      "요청 항목: key\n자동 재요청: 하지 않음");
  EXPECT_EQ(e.error.message,
            "AI API 키를 확인하세요: API 키가 올바르지 않거나 사용할 수 없는 상태입니다. "
            "설정 → AI API 설정에서 해당 제공사의 키를 다시 등록하세요.");
  // An empty body and plain text fail to parse, and an array parses but is no object; all three
  // end with the substitute detail text.
  for (const char* body : {"", "not json at all", "[1,2]"}) {
    const AIBleedError empty = readAIBleedHTTPError(reply(500, body), config());
    EXPECT_NE(
        empty.info->details.find("상세 내용: 제공사가 상세 오류 메시지를 반환하지 않았습니다."),
        std::string::npos);
  }
}

TEST(AIFailure, CleansKeysCredentialsLongDataAndControlCharacters) {
  const std::string longData(150, 'A');
  struct Case {
    std::string text, cleaned;
  };
  // The pairs sit on both sides of the length limits: 10 characters after "sk-" are replaced and 3
  // are not, 14 after "AIza" are replaced and 6 are not, and a run of 150 is dropped while 99
  // stay. In the control character case the literal is split so that the c is not read as part of
  // the hex escape.
  const std::vector<Case> cases = {
      {"key sk-configured-secret-key-1234 leaked", "key [API 키 숨김] leaked"},
      {"Authorization: Bearer abc.def-ghi next", "[인증 정보 숨김] next"},
      {"header bearer\tTOKEN123", "header [인증 정보 숨김]"},
      {"other sk-abcdefgh12 and SK-abc", "other [인증 정보 숨김] and SK-abc"},
      {"google AIzaSyABCDEFGHIJKL end", "google [인증 정보 숨김] end"},
      {"AIzaShort1", "AIzaShort1"},
      {R"(api_key: "v4lue", x)", R"([인증 정보 숨김]", x)"},
      {R"({"api_key": "v4lue"})", R"({"api_key": "v4lue"})"},  // a quote before the colon
      {"apikey=abc, secret :'s3' token=x}",
       "[인증 정보 숨김], [인증 정보 숨김]' [인증 정보 숨김]}"},
      {"api-key= ", "api-key= "},
      {"image " + longData + " end", "image [긴 데이터 생략] end"},
      {std::string(99, 'b'), std::string(99, 'b')},
      {"a\rb\x01"
       "c\td\ne",
       "abc\td\ne"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitizeAIBleedDetail(c.text, config()), c.cleaned) << c.text;
  }
  // A run of a million characters is scanned without recursion.
  EXPECT_EQ(sanitizeAIBleedDetail(std::string(1'000'000, 'Q'), config()), "[긴 데이터 생략]");
  // Each of these characters takes three bytes in UTF-8, so a limit counted in bytes would keep
  // far fewer than 2,400 of them. The suffix comes after the full 2,400.
  std::string korean;
  for (int i = 0; i < 3000; ++i) korean += "가";
  std::string cut;
  for (int i = 0; i < 2400; ++i) cut += "가";
  EXPECT_EQ(sanitizeAIBleedDetail(korean, config()), cut + "… [이하 생략]");
}

TEST(AIFailure, WrappersKeepTheFirstClassification) {
  const aiBleedConfig c = config();
  const AIBleedError first = makeAIBleedError(c, "rate_limit", 429, "", "", "", "slow down");
  // The category, status and request id passed here differ from those of `first`, so any of them
  // leaking into the result would show. `first` is passed by value and stays usable for both
  // calls.
  for (const AIBleedError& again : {ai::wrapAIBleedError(first, "processing", c),
                                    wrapAIBleedResponseError(first, 200, "r", c)}) {
    ASSERT_TRUE(again.info);
    EXPECT_EQ(again.info->category, "rate_limit");
    EXPECT_EQ(again.info->httpStatus, 429);
  }
  // An empty second member means the error is not classified yet, so the wrapper builds a new
  // report and the old message becomes its detail.
  const AIBleedError response =
      wrapAIBleedResponseError(AIBleedError{Error("bad reply"), {}}, 200, "req-9", c);
  EXPECT_EQ(response.info->category, "response");
  EXPECT_NE(response.info->details.find(
                "API 오류 코드: invalid_response\n요청 ID: req-9\n상세 내용: bad reply"),
            std::string::npos);
  // The fallback is checked through the title as well, which would catch a table whose entries had
  // moved.
  const AIBleedError unknown = makeAIBleedError(c, "no-such-category", 0, "", "", "", "");
  EXPECT_EQ(unknown.info->category, "response");
  EXPECT_EQ(unknown.info->title, "AI 응답을 사용할 수 없습니다");
  // A status of 0 has to be missing from the JSON form too, not written as a zero.
  const nlohmann::json j = *unknown.info;
  EXPECT_FALSE(j.contains("httpStatus"));
  EXPECT_EQ(unknown.info->details.find("HTTP 상태"), std::string::npos);
  // With no provider set, the report names "openai" instead of leaving the field blank.
  aiBleedConfig noProvider;
  EXPECT_EQ(ai::wrapAIBleedError(AIBleedError{Error("x"), {}}, "configuration", noProvider)
                .info->provider,
            "openai");
}

}  // namespace
}  // namespace tarvex::ai
