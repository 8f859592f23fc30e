// The assistant chat against a fake service on the loopback interface: the history's checks
// (refused before anything is asked), both services' request bodies, which reply is an answer,
// and how every unusable reply is reported in the chat's words without the key.
#include "ai/ai_chat.hpp"

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ai/ai_fake_service.hpp"
#include "ai/ai_operations.hpp"
#include "base/temp_dir.hpp"
#include "core/json_fields.hpp"
#include "core/operation_table.hpp"

namespace tarvex::ai {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;
using namespace std::chrono_literals;
using nlohmann::json;

// One spelling serves the saved settings, the expected request headers and the search for a leaked
// key, so a changed value stays consistent across the tests.
constexpr const char* kOpenAIKey = "sk-chat-test-0123456789abcdef";
constexpr const char* kGeminiKey = "AIzaChatTest0123456789abcdef";
// Every refused history is expected to give this same message; only the detail line tells which
// check failed, so the tests compare both.
constexpr const char* kConfigurationMessage = "AI 키 또는 대화 모델 설정을 확인하지 못했습니다.";

// A configuration folder and a program folder of the test's own, with an empty environment.
struct ChatPlaces {
  // Only the program folder is created. The configuration folder is left absent, so storeKeys()
  // also relies on saving into a folder that does not exist yet.
  ChatPlaces() {
    auto made = TempDir::create("pdf-merge-ai-chat-");
    EXPECT_TRUE(made);
    root = std::make_unique<TempDir>(std::move(*made));
    places.configDir = root->path() / "config" / "TarvexPDF";
    places.settingsFile = places.configDir / "ai-connections.dat";
    places.programDir = root->path() / "program";
    fs::create_directories(places.programDir);
    // Answers "not set" for every name, so keys or models in the environment of the machine
    // running the tests cannot change which configuration a turn resolves.
    places.environment = [](const std::string&) { return std::optional<std::string>(); };
  }
  // Replaces the whole file, so nothing from an earlier call remains. The stream is a temporary
  // that closes at the end of the statement, so the text is written out before the next turn reads
  // it.
  void programEnv(std::string_view text) const {
    std::ofstream(places.programDir / ".env", std::ios::binary | std::ios::trunc) << text;
  }
  // Both keys stored sealed, as the connection dialog saves them.
  void storeKeys() const {
    // Only the keys are filled in. Tests that call this and write no ".env" therefore expect the
    // default chat model of each provider.
    AIConnectionSettings s;
    s.openAIKey = kOpenAIKey;
    s.geminiKey = kGeminiKey;
    ASSERT_TRUE(saveAIConnectionSettingsAt(places, s));
  }

  // Owns the folder that the paths in `places` lie under, so it has to live as long as any turn
  // uses them.
  std::unique_ptr<TempDir> root;
  AISettingsPlaces places;
};

AIChatMessage user(std::string text) {
  return {"user", std::move(text)};
}
AIChatMessage assistant(std::string text) {
  return {"assistant", std::move(text)};
}

// `times` counts repetitions of the unit, not bytes: "가" taken 16,000 times is 16,000 code points
// but 48,000 bytes.
std::string repeat(std::string_view unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// A completed or failed reply in OpenAI's form. The reasoning item stands before the message, so
// code that took the first output item instead of looking for the message would find no text.
json openAIAnswer(std::string_view status, const std::vector<json>& parts) {
  // Converting the vector by itself always gives a JSON array, also for one part or none. Written
  // as nested braces, nlohmann's rules could turn some lists into an object.
  const json content = parts;
  return {{"id", "resp_1"},
          {"status", status},
          {"output",
           {{{"type", "reasoning"}, {"content", json::array()}},
            {{"type", "message"}, {"role", "assistant"}, {"content", content}}}}};
}

json textPart(std::string_view text) {
  return {{"type", "output_text"}, {"text", text}, {"annotations", json::array()}};
}

// A reply in Gemini's form. The thought step carries text of its own, so a reader that collected
// text from every step would return "(생각)" along with the answer and fail the comparisons.
json geminiAnswer(std::string_view status, std::string_view text) {
  return {{"status", status},
          {"steps",
           {{{"type", "thought"}, {"content", {{{"type", "text"}, {"text", "(생각)"}}}}},
            {{"type", "model_output"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}};
}

// The token is a fresh one that no test cancels, so a request made through this client ends by its
// reply or its deadline.
AIImageClient clientOf(const FakeService& service) {
  return AIImageClient(CancelToken{}, service.endpoints());
}

// The length is measured in code points, since a Korean syllable takes three bytes and the byte
// size would be far beyond the range.
TEST(AIChatInstruction, IsSevenSentencesOfAboutThreeHundredThirtyCharacters) {
  const size_t chars = countCodePoints(aiChatSystemInstruction);
  EXPECT_GE(chars, 320u);
  EXPECT_LE(chars, 345u);
  // Full stops stand for sentences here, so a new instruction text with a dot inside a number or
  // an abbreviation would upset the count.
  EXPECT_EQ(std::count(aiChatSystemInstruction.begin(), aiChatSystemInstruction.end(), '.'), 7);
  EXPECT_TRUE(aiChatSystemInstruction.starts_with("당신은 Tarvex PDF의 친절한 AI 도우미"));
}

// Each refusal is a "configuration" failure with the check's own text on the detail line, and
// the service is asked nothing; the limits themselves are sent.
TEST(AIChatTurn, TheHistoryChecksRefuseBeforeAnythingIsSent) {
  const std::string atLimit = repeat("가", 16'000);  // a syllable is one character, three bytes
  struct Case {
    std::string_view name;
    std::string provider = "openai";
    std::vector<AIChatMessage> messages;
    std::string_view detail;  // "" when the turn is sent
  };
  // Even indexes are user messages, so the last one, index 64, is the user's. The roles, lengths
  // and ending are all valid and the count is the only rule broken.
  std::vector<AIChatMessage> sixtyFive;
  for (int i = 0; i < 65; ++i) sixtyFive.push_back(i % 2 == 0 ? user("질문") : assistant("답"));
  // Four messages of 16,000 make exactly 64,000, which reaches both limits without passing either.
  // The single "a" added below makes 64,001 while each message stays within its own limit. Four
  // user messages in a row are also accepted, so roles need not alternate.
  std::vector<AIChatMessage> fourAtLimit(4, user(atLimit));
  std::vector<AIChatMessage> pastTotal = fourAtLimit;
  pastTotal.push_back(user("a"));
  // Each refused history breaks one rule, so the expected detail can come from one check only: the
  // "system" history still ends with a user message, for example. The blank one includes U+3000,
  // so trimming ASCII spaces alone would let it pass. "Gemini" shows that the provider name is
  // matched exactly.
  const std::vector<Case> cases{
      {"none", "openai", {}, "대화 내용은1~64개 메시지로 보내세요"},
      {"65 messages", "openai", sixtyFive, "대화 내용은1~64개 메시지로 보내세요"},
      {"system role",
       "openai",
       {{"system", "규칙"}, user("질문")},
       "대화 역할이 올바르지 않습니다"},
      {"blank",
       "openai",
       {user(" \t\n\u3000")},
       "메시지는 비어 있지 않은16000자 이하로 입력하세요"},
      {"16,001",
       "openai",
       {user(atLimit + "a")},
       "메시지는 비어 있지 않은16000자 이하로 입력하세요"},
      {"64,001 in all", "openai", pastTotal, "대화가 너무 깁니다. 새 대화에서 이어서 질문하세요"},
      {"assistant last",
       "openai",
       {user("질문"), assistant("답")},
       "보낼 사용자 메시지를 입력하세요"},
      {"empty provider", "", {user("질문")}, "AI 제공사를 선택하세요"},
      {"provider in capitals", "Gemini", {user("질문")}, "AI 제공사를 선택하세요"},
      {"16,000", "openai", {user(atLimit)}, ""},
      {"64,000 in all", "gemini", fourAtLimit, ""},
  };
  ChatPlaces places;
  // With both keys present a missing key cannot be the cause of a refusal, which would carry the
  // same category.
  places.storeKeys();
  for (const Case& c : cases) {
    // A new service for each case starts with no recorded requests, so the counts below belong to
    // this case alone.
    FakeService service;
    // A usable answer is ready even for histories that must be refused. One sent by mistake would
    // succeed and be caught by the check for a failure.
    service.answerJson(200, c.provider == "gemini" ? geminiAnswer("completed", "답변")
                                                   : openAIAnswer("completed", {textPart("답변")}));
    const AIChatResult result =
        sendAIChat(places.places, clientOf(service), {c.provider, c.messages});
    if (c.detail.empty()) {
      // The streamed text is evaluated only when the expectation fails, that is when aiError is
      // set, so reading its details here does not touch an empty optional.
      EXPECT_FALSE(result.aiError) << c.name << ": " << result.aiError->details;
      EXPECT_EQ(result.text, "답변") << c.name;
      EXPECT_EQ(service.requests().size(), 1u) << c.name;
      continue;
    }
    ASSERT_TRUE(result.aiError) << c.name;
    EXPECT_EQ(result.aiError->category, "configuration") << c.name;
    EXPECT_EQ(result.aiError->message, kConfigurationMessage) << c.name;
    EXPECT_EQ(result.aiError->action, "설정 → AI API 설정에서 키와 대화 모델을 확인하세요.")
        << c.name;
    // The details hold further lines beside this one, so the test searches for the labelled line
    // instead of comparing the whole text.
    EXPECT_NE(result.aiError->details.find("상세 내용: " + std::string(c.detail)),
              std::string::npos)
        << c.name << ": " << result.aiError->details;
    EXPECT_TRUE(result.text.empty() && result.model.empty() && !result.incomplete) << c.name;
    EXPECT_TRUE(service.requests().empty()) << c.name;
  }
}

// One service and one set of places serve all four turns; only the ".env" text changes between
// them. This is what shows that no key or model is carried over from an earlier turn.
TEST(AIChatTurn, KeysAndModelsResolveAnewForEachTurn) {
  ChatPlaces places;
  FakeService service;
  service.answerJson(200, openAIAnswer("completed", {textPart("답변")}));
  const AIChatRequest request{"openai", {user("질문")}};

  // No key anywhere: the chat's own key text, nothing sent.
  AIChatResult result = sendAIChat(places.places, clientOf(service), request);
  ASSERT_TRUE(result.aiError);
  EXPECT_NE(result.aiError->details.find("AI API 설정에 선택한 제공사의 키를 등록하세요"),
            std::string::npos);
  // A template's placeholder is no key either.
  places.programEnv("OPENAI_API_KEY=your_openai_key_here_0000\n");
  result = sendAIChat(places.places, clientOf(service), request);
  ASSERT_TRUE(result.aiError);
  EXPECT_NE(result.aiError->details.find("키를 등록하세요"), std::string::npos);
  // The rejected value must not be quoted in the report, even though it was not accepted as a key.
  EXPECT_EQ(result.aiError->details.find("your_openai_key_here_0000"), std::string::npos);
  // An image model is no chat model.
  places.programEnv(fmt::format("OPENAI_API_KEY={}\nOPENAI_CHAT_MODEL=gpt-image-2\n", kOpenAIKey));
  // The key in this file is the one accepted further down, so only the model name can make this
  // turn fail.
  result = sendAIChat(places.places, clientOf(service), request);
  ASSERT_TRUE(result.aiError);
  EXPECT_NE(result.aiError->details.find("AI API 설정의 대화 모델을 확인하세요"),
            std::string::npos);
  // Covers the three refused turns together, because the service keeps its requests for the whole
  // test.
  EXPECT_TRUE(service.requests().empty());

  // The next turn reads the file again and is sent with its model.
  places.programEnv(fmt::format("OPENAI_API_KEY={}\nOPENAI_CHAT_MODEL=gpt-5.5-chat\n", kOpenAIKey));
  result = sendAIChat(places.places, clientOf(service), request);
  ASSERT_FALSE(result.aiError) << result.aiError->details;
  // The reply built by openAIAnswer names no model, so this value can only come from the
  // configuration.
  EXPECT_EQ(result.model, "gpt-5.5-chat");
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(json::parse(service.requests()[0].body)["model"], "gpt-5.5-chat");
}

// Both services' bodies, key by key, with their paths and headers; only the typed history and
// the instruction go out.
TEST(AIChatRequest, BothServicesGetTheirOwnBody) {
  const std::vector<AIChatMessage> history{user("도련이 뭐야?"), assistant("재단 여유입니다."),
                                           user("몇 mm?")};
  struct Case {
    std::string provider, path, authHeader, authValue, model;
    json body;
  };
  const std::string instruction(aiChatSystemInstruction);
  // The bodies are written out in full, including the number 4096, so a change to the constant or
  // to a key name fails here. An assistant message stays a role for OpenAI but becomes a
  // "model_output" step for Gemini. In the braces, a list of key and value pairs becomes an
  // object, and the additional pair around it makes the array.
  const std::vector<Case> cases{
      {"openai",
       "/v1/responses",
       "Authorization",
       std::string("Bearer ") + kOpenAIKey,
       "gpt-5.4-mini",
       {{"model", "gpt-5.4-mini"},
        {"store", false},
        {"instructions", instruction},
        {"input",
         {{{"role", "user"}, {"content", "도련이 뭐야?"}},
          {{"role", "assistant"}, {"content", "재단 여유입니다."}},
          {{"role", "user"}, {"content", "몇 mm?"}}}},
        {"max_output_tokens", 4096}}},
      {"gemini",
       "/v1beta/interactions",
       "x-goog-api-key",
       kGeminiKey,
       "gemini-3.8-flash",
       {{"model", "gemini-3.8-flash"},
        {"store", false},
        {"system_instruction", instruction},
        {"input",
         {{{"type", "user_input"}, {"content", {{{"type", "text"}, {"text", "도련이 뭐야?"}}}}},
          {{"type", "model_output"},
           {"content", {{{"type", "text"}, {"text", "재단 여유입니다."}}}}},
          {{"type", "user_input"}, {"content", {{{"type", "text"}, {"text", "몇 mm?"}}}}}}},
        {"generation_config", {{"max_output_tokens", 4096}}},
        {"response_format", {{"type", "text"}}}}},
  };
  ChatPlaces places;
  places.storeKeys();
  for (const Case& c : cases) {
    FakeService service;
    service.answerJson(200, c.provider == "gemini"
                                ? geminiAnswer("completed", "3mm입니다.")
                                : openAIAnswer("completed", {textPart("3mm입니다.")}));
    const AIChatResult result = sendAIChat(places.places, clientOf(service), {c.provider, history});
    ASSERT_FALSE(result.aiError) << c.provider << ": " << result.aiError->details;
    EXPECT_EQ(result.text, "3mm입니다.") << c.provider;
    EXPECT_EQ(result.model, c.model) << c.provider;
    EXPECT_FALSE(result.incomplete) << c.provider;
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u) << c.provider;
    const httplib::Request& req = requests.front();
    EXPECT_EQ(req.method, "POST") << c.provider;
    EXPECT_EQ(req.path, c.path) << c.provider;
    EXPECT_EQ(req.get_header_value("Content-Type"), "application/json") << c.provider;
    EXPECT_EQ(req.get_header_value(c.authHeader), c.authValue) << c.provider;
    const json sent = json::parse(req.body);
    // A missing key yields null, which differs from each expected value, so it is reported by name
    // instead of throwing.
    for (const auto& [key, value] : c.body.items()) {
      EXPECT_EQ(sent.value(key, json()), value) << c.provider << " " << key;
    }
    // The reverse pass finds keys that were sent but not expected. Top-level keys are enough,
    // since the pass above compares nested values whole.
    for (const auto& [key, value] : sent.items()) {
      EXPECT_TRUE(c.body.contains(key)) << c.provider << " sent " << key;
    }
  }
}

TEST(AIChatRequest, TakesTheAnswerPartsAndTheirStatus) {
  struct Case {
    std::string_view name;
    std::string provider;
    json reply;
    std::string text;  // "" for the "response" failure
    bool incomplete = false;
  };
  // In the first case the parts "  첫 줄" and "둘째 줄\n" are joined with a line break and trimmed at
  // the ends, giving "첫 줄\n둘째 줄"; the part of another type leaves no empty line between them. The
  // status counts as much as the text: "incomplete" is still an answer, while "failed" or no
  // status at all is a failure even with text present.
  const std::vector<Case> cases{
      {"parts joined and trimmed", "openai",
       openAIAnswer("completed", {textPart("  첫 줄"), {{"type", "other"}}, textPart("둘째 줄\n")}),
       "첫 줄\n둘째 줄"},
      {"incomplete with text", "openai", openAIAnswer("incomplete", {textPart("중간까지")}),
       "중간까지", true},
      {"completed without text", "openai", openAIAnswer("completed", {}), ""},
      {"blank text", "openai", openAIAnswer("completed", {textPart(" \n ")}), ""},
      {"text of a failed reply", "openai", openAIAnswer("failed", {textPart("일부")}), ""},
      {"gemini's model output only", "gemini", geminiAnswer("completed", "답변"), "답변"},
      {"gemini incomplete", "gemini", geminiAnswer("incomplete", "답"), "답", true},
      {"gemini without status",
       "gemini",
       {{"steps", {{{"type", "model_output"}, {"content", {{{"type", "text"}, {"text", "답"}}}}}}}},
       ""},
  };
  for (const Case& c : cases) {
    FakeService service;
    service.answerJson(200, c.reply);
    // Built by hand, so neither settings nor history checks take part. The provider alone selects
    // the service's form; the Gemini cases keep the OpenAI key and model name, and the answer must
    // hand that model name back unchanged.
    aiBleedConfig config{.key = kOpenAIKey, .model = "gpt-5.4-mini", .provider = c.provider};
    config.timeout = 10s;
    auto answer = requestAIChat(clientOf(service), {user("질문")}, config);
    if (!c.text.empty()) {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error().error.message;
      EXPECT_EQ(answer->text, c.text) << c.name;
      EXPECT_EQ(answer->incomplete, c.incomplete) << c.name;
      EXPECT_EQ(answer->model, "gpt-5.4-mini") << c.name;
      continue;
    }
    ASSERT_FALSE(answer) << c.name;
    ASSERT_TRUE(answer.error().info) << c.name;
    // sendAIChat is not involved here, so the test applies the chat's wording itself before it
    // looks at the title.
    const AIBleedFailure f = adaptAIChatFailure(*answer.error().info);
    EXPECT_EQ(f.category, "response") << c.name;
    EXPECT_EQ(f.title, "AI 답변을 표시할 수 없습니다") << c.name;
    EXPECT_NE(f.details.find("API 오류 코드: invalid_response"), std::string::npos) << c.name;
    // The search stops at the open bracket because the status that follows differs between the
    // cases.
    EXPECT_NE(f.details.find("완성된 대화 답변을 받지 못했습니다 (응답 상태: "), std::string::npos)
        << c.name << ": " << f.details;
  }
}

// Every unusable reply: its failure category in the chat's words, one request, no key shown.
TEST(AIChatTurn, EveryUnusableReplyIsReportedInTheChatsWords) {
  using Handler = FakeService::Handler;
  const auto reply = [](int status, std::string body) -> Handler {
    // The handler owns its copy of the body, because it runs long after the call that built it has
    // returned.
    return [status, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    };
  };
  // The reference to `reply` is needed only while the case table is built; the handler it returns
  // holds its own status and body.
  const auto error = [&](int status, std::string_view message) {
    return reply(status, json{{"error", {{"message", message}, {"type", "test"}}}}.dump());
  };
  struct Case {
    std::string_view name;
    Handler handler;
    std::string category;
    int status;
    std::string_view inTitle;    // "" when not checked
    std::string_view inMessage;  // "" when not checked
    std::string_view inDetails;
  };
  // The "past 4 MiB" body is valid JSON, with 31 bytes around a filler as long as the cap, so its
  // size and not its syntax makes it unusable. In the refusal case the status is "completed" and
  // text comes first, yet the refusal decides the outcome. The 401 message repeats the key, which
  // must appear masked in the details.
  const std::vector<Case> cases{
      {"not JSON", reply(200, "<html>오류</html>"), "response", 200, "AI 답변을 표시할 수 없습니다",
       "AI가 완성된 텍스트 답변을", "대화 응답을 읽지 못했습니다: "},
      {"output not a list", reply(200, R"({"status":"completed","output":{"type":"message"}})"),
       "response", 200, "", "", "json: output 값이 목록이(가) 아닙니다"},
      {"numeric text",
       reply(
           200,
           R"({"status":"completed","output":[{"type":"message","content":[{"type":"output_text","text":7}]}]})"),
       "response", 200, "", "", "json: output.content.text 값이 문자열이(가) 아닙니다"},
      {"past 4 MiB",
       reply(200,
             "{\"status\":\"completed\",\"pad\":\"" + std::string(kAIChatReplyCap, 'x') + "\"}"),
       "response", 200, "", "", "대화 응답을 읽지 못했습니다: "},
      {"cut body",
       [](const httplib::Request&, httplib::Response& res) {
         // The header announces 4096 bytes, but the provider writes 15 and returns false, which
         // makes httplib drop the connection. Although the transfer breaks off, the expected
         // category is "response" with status 200, not "network".
         res.set_content_provider(4096, "application/json",
                                  [](size_t, size_t, httplib::DataSink& sink) {
                                    sink.write("{\"status\":\"comp", 15);
                                    return false;
                                  });
       },
       "response", 200, "", "", "대화 응답을 읽지 못했습니다: "},
      {"refusal after text",
       reply(200,
             openAIAnswer("completed", {textPart("답변 일부"),
                                        {{"type", "refusal"}, {"refusal", "도울 수 없습니다"}}})
                 .dump()),
       "safety", 200, "AI 제공사가 생성을 제한했습니다",
       "제공사의 콘텐츠 처리 정책에 따라 답변을 받지 못했습니다.", "상세 내용: 도울 수 없습니다"},
      {"401", error(401, std::string("Incorrect API key provided: ") + kOpenAIKey),
       "authentication", 401, "", "", "[API 키 숨김]"},
      {"404", error(404, "The model does not exist"), "model", 404, "", "설정한 대화 모델이",
       "HTTP 상태: 404 Not Found"},
      {"413", error(413, "too large"), "size", 413, "AI에 보낼 대화가 너무 깁니다",
       "제공사가 허용하는 대화 요청 크기를 초과했습니다.", "HTTP 상태: 413"},
      {"429", error(429, "slow down"), "rate_limit", 429, "", "", "상세 내용: slow down"},
      {"500", error(500, "boom"), "server", 500, "", "", "HTTP 상태: 500"},
      {"302",
       [](const httplib::Request&, httplib::Response& res) {
         // The target is a different port, so a followed redirect would not raise this service's
         // request count. The expected status 302 is what shows that the redirect was not
         // followed.
         res.status = 302;
         res.set_header("Location", "http://127.0.0.1:1/v1/responses");
       },
       "network", 302, "", "", "HTTP 상태: 302 Found"},
  };
  ChatPlaces places;
  places.storeKeys();
  for (const Case& c : cases) {
    FakeService service;
    service.answer(c.handler);
    const AIChatResult result =
        sendAIChat(places.places, clientOf(service), {"openai", {user("질문")}});
    ASSERT_TRUE(result.aiError) << c.name;
    const AIBleedFailure& f = *result.aiError;
    EXPECT_EQ(f.category, c.category) << c.name << ": " << f.details;
    EXPECT_EQ(f.httpStatus, c.status) << c.name;
    // Provider and model come from the configuration, so the report names them even when the reply
    // could not be read.
    EXPECT_EQ(f.provider, "openai") << c.name;
    EXPECT_EQ(f.model, "gpt-5.4-mini") << c.name;
    if (!c.inTitle.empty()) {
      EXPECT_EQ(f.title, c.inTitle) << c.name;
    }
    if (!c.inMessage.empty()) {
      EXPECT_NE(f.message.find(c.inMessage), std::string::npos) << c.name << ": " << f.message;
    }
    EXPECT_NE(f.details.find(c.inDetails), std::string::npos) << c.name << ": " << f.details;
    EXPECT_EQ(f.details.find(kOpenAIKey), std::string::npos) << c.name;
    // "이미지" means image: a chat failure must not speak of images in its message.
    EXPECT_EQ(f.message.find("이미지"), std::string::npos) << c.name;
    EXPECT_TRUE(result.text.empty()) << c.name;
    // A retry after a reply such as 429 or 500 would show up here as a second request.
    EXPECT_EQ(service.requests().size(), 1u) << c.name;
  }
}

TEST(AIChatRequest, ADeadlineOrAShutDownEndsTheWait) {
  FakeService service;
  // The handler sets no reply and calls stall(), so the client can only stop waiting through its
  // deadline or its token.
  service.answer([&service](const httplib::Request&, httplib::Response&) { service.stall(); });
  aiBleedConfig config{.key = kGeminiKey, .model = "gemini-3.8-flash", .provider = "gemini"};
  config.timeout = 1s;
  const auto started = std::chrono::steady_clock::now();
  auto answer = requestAIChat(clientOf(service), {user("질문")}, config);
  ASSERT_FALSE(answer);
  ASSERT_TRUE(answer.error().info);
  EXPECT_EQ(answer.error().info->category, "timeout");
  EXPECT_NE(answer.error().info->details.find("deadline_exceeded"), std::string::npos);
  // The bound is far above the 1 s deadline to allow for a slow machine, and still fails if the
  // deadline is ignored for long.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

  CancelToken shutdown;
  // Far longer than the 200 ms before the cancel, so the deadline cannot end this second wait
  // first and blur the category.
  config.timeout = 30s;
  // The thread cancels its own copy of the token, while the client was given another. The test
  // therefore depends on copies sharing one cancelled state.
  std::thread stopper([shutdown]() mutable {
    std::this_thread::sleep_for(200ms);
    shutdown.cancel();
  });
  answer = requestAIChat(AIImageClient(shutdown, service.endpoints()), {user("질문")}, config);
  // Join before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable would end the whole program.
  stopper.join();
  ASSERT_FALSE(answer);
  ASSERT_TRUE(answer.error().info);
  EXPECT_EQ(answer.error().info->category, "cancelled");
  // Both requests reached the service, so the cancel ended a wait in progress and did not merely
  // prevent the sending.
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST(AIChatCall, DecodesTheRequestAndCapsItsMessagesBeforeReadingThem) {
  const auto request = json::parse(R"({"provider":"gemini","messages":[
      {"role":"user","content":"질문"},{"role":"assistant","content":"답"}]})")
                           .get<AIChatRequest>();
  EXPECT_EQ(request.provider, "gemini");
  ASSERT_EQ(request.messages.size(), 2u);
  EXPECT_EQ(request.messages[1].role, "assistant");
  EXPECT_THROW(json::parse(R"({"messages":[{"role":"user","content":5}]})").get<AIChatRequest>(),
               std::invalid_argument);
  EXPECT_THROW(json::parse(R"({"messages":{"role":"user"}})").get<AIChatRequest>(),
               std::invalid_argument);
  // An array of 1025 `true` values, none of them a message. Getting TooManyEntries instead of a
  // complaint about an entry shows that the count is checked before the entries are read.
  json tooMany = {{"messages", json(kMaxAIChatMessagesDecoded + 1, true)}};
  EXPECT_THROW(tooMany.get<AIChatRequest>(), TooManyEntries);

  AIChatResult failed;
  failed.aiError = AIBleedFailure{.category = "timeout"};
  // The text and the flag are written for a failed turn too, with their default values. For a
  // successful turn the "aiError" key is left out entirely, not written as null.
  const json out = failed;
  EXPECT_EQ(out["text"], "");
  EXPECT_EQ(out["incomplete"], false);
  EXPECT_EQ(out["aiError"]["category"], "timeout");
  EXPECT_FALSE(json(AIChatResult{.text = "답"}).contains("aiError"));
}

// As the bridge calls it: wrong kinds are the decoder's error naming the argument, and nothing
// is asked; a history the chat refuses is a result with its failure, never an error.
TEST(AIChatCall, TheBoundOperationAnswersEveryTurnAsAResult) {
  App app;
  OperationTable table;
  registerAIOperations(table);
  // The outer array is the argument list and its one element is the request. The four lists go
  // wrong at different depths: a message's content, the provider, the messages and the request
  // itself.
  for (const char* args :
       {R"([{"provider": "openai", "messages": [{"role": "user", "content": 5}]}])",
        R"([{"provider": 1, "messages": []}])", R"([{"messages": "질문"}])", R"(["openai"])"}) {
    const auto out = table.call(app, "SendAIChat", json::parse(args));
    ASSERT_FALSE(out) << args;
    EXPECT_EQ(out.error().kind, ErrorKind::invalidArgument) << args;
    EXPECT_NE(out.error().message.find("(request)"), std::string::npos) << out.error().message;
  }
  // The kinds are right here and only the role is not allowed, so decoding succeeds and the chat's
  // own check refuses it. That comes before any sending, so no fake service is needed.
  const auto refused = table.call(
      app, "SendAIChat",
      json::parse(
          R"([{"provider": "openai", "messages": [{"role": "system", "content": "규칙"}]}])"));
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_EQ((*refused)["aiError"]["category"], "configuration");
  EXPECT_EQ((*refused)["text"], "");
}

}  // namespace
}  // namespace tarvex::ai
