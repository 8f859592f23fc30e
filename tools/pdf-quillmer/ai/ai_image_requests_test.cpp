// The two image services' requests against a fake service on the loopback interface that the
// test starts: what is sent, which reply is taken, and how every unusable reply is reported.
#include "ai/ai_image_requests.hpp"

#include <netinet/in.h>
#include <png.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webp/encode.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ai/ai_fake_service.hpp"
#include "base/base64_text.hpp"
#include "base/file_descriptor.hpp"

namespace tarvex::ai {
namespace {

using testing::FakeService;
using testing::pngOf;

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using pageops::AIBleedFailure;
using pageops::AIBleedUsage;

// The openai configurations carry this key; the form test expects it in the Authorization header,
// and the failure cases check that it does not turn up in the reported details.
constexpr const char* kKey = "sk-test-key-000111222333";

// Only a PNG's signature and header chunk: what a reply claiming a huge picture would start with.
std::string pngHeaderOnly(uint32_t width, uint32_t height) {
  // The length 16 is given because the literal holds NUL bytes, at which a plain C string would
  // stop: 8 signature bytes, 4 for the chunk length 13, 4 for the name IHDR.
  std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {width, height}) {
    // PNG numbers go most significant byte first: 5000 is 0x1388 and is written as 00 00 13 88.
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xff);
  }
  // Bit depth 8 and colour type 6 (RGBA), then zero for compression, filter and interlace; with
  // the two sizes that makes the 13 bytes announced above.
  b += std::string("\x08\x06\0\0\0", 5);
  b += std::string(4, '\0');  // the CRC: nothing reads it before the size is refused
  return b;
}

// Encodes a plain grey picture. The encoder allocates the output itself, so the bytes are copied
// into the string before WebPFree gives the buffer back.
std::string webpOf(int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, 90);
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &out);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

// One data entry for each picture given, so two pictures make the reply that must be refused. The
// token counts are the input of the cost estimate which the form test checks: 1000 text and 2000
// image tokens in, 4000 out.
json openAIReply(const std::vector<std::string>& pictures) {
  json data = json::array();
  for (const auto& p : pictures) data.push_back({{"b64_json", encodeBase64(p)}});
  return {{"data", data},
          {"usage",
           {{"input_tokens", 3000},
            {"output_tokens", 4000},
            {"input_tokens_details", {{"text_tokens", 1000}, {"image_tokens", 2000}}}}}};
}

// The pictures sit in the second step, behind a thought step with no content, so a reader must
// look for the model_output step and not just take the first.
json geminiReply(const std::string& status, const std::vector<std::string>& pictures) {
  json content = json::array();
  for (const auto& p : pictures) {
    content.push_back({{"type", "image"}, {"mime_type", "image/png"}, {"data", encodeBase64(p)}});
  }
  return {{"status", status},
          {"steps",
           {{{"type", "thought"}, {"content", json::array()}},
            {{"type", "model_output"}, {"content", content}}}}};
}

// What the hooks saw.
struct Seen {
  std::vector<std::string> stages;
  std::vector<AIBleedUsage> usages;
};

// Any provider but "openai" gets the Gemini values. The hooks hold `seen` by reference, so it must
// outlive the configuration and the request made with it.
aiBleedConfig configFor(const std::string& provider, Seen& seen) {
  aiBleedConfig c;
  c.provider = provider;
  c.key = provider == "openai" ? kKey : "AIzaTestKey0123456789";
  c.model = provider == "openai" ? "gpt-image-2" : "gemini-3-pro-image";
  c.quality = provider == "openai" ? "high" : "";
  c.imageSize = provider == "openai" ? "" : "2K";
  // Far longer than a loopback answer takes, so a test that means to run into the limit sets a
  // shorter one.
  c.timeout = 60s;
  c.onStage = [&seen](std::string_view stage) { seen.stages.emplace_back(stage); };
  c.onUsage = [&seen](const AIBleedUsage& u) { seen.usages.push_back(u); };
  return c;
}

// A 3:2 canvas for the Gemini requests whose shape is not what the test is about.
const PixelRect kWide{0, 0, 1536, 1024};

// The mask is plain text, not a PNG: the test shows that its bytes go out as they were given. The
// reply's picture is 6 x 4 while the input is 3 x 2, so the size checked can come from the reply
// alone.
TEST(OpenAIImageRequest, SendsTheEditFormAndTakesTheOnePicture) {
  FakeService service;
  service.answerJson(200, openAIReply({pngOf(6, 4)}));
  Seen seen;
  AIImageClient client(CancelToken{}, service.endpoints());
  auto image =
      requestAIBleedImage(client, pngOf(3, 2), "MASK", configFor("openai", seen), "1536x1024");
  ASSERT_TRUE(image) << image.error().error.message;
  EXPECT_EQ(image->width, 6u);
  EXPECT_EQ(image->height, 4u);

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const httplib::Request& req = requests.front();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/v1/images/edits");
  EXPECT_EQ(req.get_header_value("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_TRUE(req.get_header_value("Content-Type").starts_with("multipart/form-data; boundary="));
  const std::map<std::string, std::string> fields = {{"n", "1"},
                                                     {"output_format", "png"},
                                                     {"background", "opaque"},
                                                     {"model", "gpt-image-2"},
                                                     {"size", "1536x1024"},
                                                     {"quality", "high"},
                                                     {"prompt", std::string(aiBleedPrompt)}};
  // The plain fields must come without a file name, since a part with one counts as an uploaded
  // file in a multipart form.
  for (const auto& [name, value] : fields) {
    ASSERT_TRUE(req.has_file(name)) << name;
    EXPECT_EQ(req.get_file_value(name).content, value) << name;
    EXPECT_TRUE(req.get_file_value(name).filename.empty()) << name;
  }
  for (const auto& [name, content] :
       std::vector<std::pair<std::string, std::string>>{{"image", pngOf(3, 2)}, {"mask", "MASK"}}) {
    const auto file = req.get_file_value(name);
    EXPECT_EQ(file.filename, name + ".png");
    EXPECT_EQ(file.content_type, "image/png");
    EXPECT_EQ(file.content, content);
  }
  // The 7 text fields and the 2 files make 9, so an extra part in the form fails here even though
  // no check above names it.
  EXPECT_EQ(req.files.size(), 9u);
  EXPECT_EQ(seen.stages, (std::vector<std::string>{"waiting", "received"}));
  // The first usage is reported before the cost can be known, the second once the reply's token
  // counts are there. A request that dies in between leaves the "unknown" one standing.
  ASSERT_EQ(seen.usages.size(), 2u);
  EXPECT_EQ(seen.usages[0].status, "unknown");
  EXPECT_EQ(seen.usages[1].status, "estimated");
  // The sum is done in floating point, hence a tolerance and not equality.
  EXPECT_NEAR(*seen.usages[1].estimatedUSD, 0.0705, 1e-12);
}

// The upper edge of what is taken: 4096 * 4096 = 16,777,216 pixels must pass, where the failure
// cases below have 5000 x 4000 = 20,000,000 refused.
TEST(OpenAIImageRequest, TakesAPictureOfAtMost4096By4096) {
  FakeService service;
  service.answerJson(200, openAIReply({pngOf(4096, 4096)}));
  Seen seen;
  AIImageClient client(CancelToken{}, service.endpoints());
  auto image = requestAIBleedImage(client, "IN", "MASK", configFor("openai", seen), "1024x1024");
  ASSERT_TRUE(image) << image.error().error.message;
  EXPECT_EQ(image->width * image->height, 16'777'216u);
}

// Each unusable answer: its category, status and detail; one request, no second try.
struct FailureCase {
  const char* name;
  FakeService::Handler handler;
  const char* category;
  int status;
  const char* detail;  // a part of the details
  // Also settles how many usages are due, as one is reported for each stage reached.
  std::vector<std::string> stages;
};

// Runs each case against a service and a `Seen` of its own, so the request count and the stages
// belong to that case. The ASSERT checks return from this function, so a case that fails one of
// them also ends the cases after it; SCOPED_TRACE names the case at fault.
void expectFailures(const std::string& provider, const std::vector<FailureCase>& cases,
                    std::chrono::seconds timeout = 60s) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    service.answer(c.handler);
    Seen seen;
    aiBleedConfig config = configFor(provider, seen);
    config.timeout = timeout;
    AIImageClient client(CancelToken{}, service.endpoints());
    auto image = provider == "openai"
                     ? requestAIBleedImage(client, "IN", "MASK", config, "1536x1024")
                     : requestGeminiBleedImage(client, "IN", aiBleedPrompt, config, kWide);
    ASSERT_FALSE(image);
    ASSERT_TRUE(image.error().info);
    const AIBleedFailure& f = *image.error().info;
    EXPECT_EQ(f.category, c.category);
    EXPECT_EQ(f.httpStatus, c.status);
    EXPECT_NE(f.details.find(c.detail), std::string::npos) << f.details;
    // The details are a text for people to read and pass on, so the key must not be in them.
    EXPECT_EQ(f.details.find(config.key), std::string::npos);
    // A failed request is not sent a second time, whatever the kind of failure.
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(seen.stages, c.stages);
    ASSERT_FALSE(seen.usages.empty());
    EXPECT_EQ(seen.usages.front().status, "unknown");
    EXPECT_EQ(seen.usages.size(), c.stages.size()) << "a usage from the reply only once received";
  }
}

// The handler runs later on, when this call's arguments are gone, so it captures body and type by
// copy.
FakeService::Handler replyText(int status, std::string body,
                               std::string type = "application/json") {
  return [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, type);
  };
}

FakeService::Handler replyJson(int status, const json& body) {
  return replyText(status, body.dump());
}

TEST(OpenAIImageRequest, ReportsEveryUnusableAnswer) {
  // "received" comes once the reply has been read as JSON of the right shape. Faults of the
  // picture inside it therefore show both stages, while faults of the transport, the HTTP status
  // or the JSON stop at "waiting".
  const std::vector<std::string> both = {"waiting", "received"};
  const std::vector<std::string> waiting = {"waiting"};
  // The header-only pictures part two checks. 5000 x 4000 is above the pixel limit, and 100000 x
  // 100000 is 10,000,000,000 pixels, which no longer fits in 32 bits; both are refused by size. 10
  // x 10 passes the size check and fails later, in the decoder, with another message.
  const std::vector<FailureCase> cases = {
      {"two entries", replyJson(200, openAIReply({pngOf(2, 2), pngOf(2, 2)})), "response", 200,
       "상세 내용: OpenAI 이미지 응답을 읽지 못했습니다\n", both},
      {"not JSON", replyText(200, "<html>hi</html>", "text/html"), "response", 200,
       "OpenAI 이미지 응답을 읽지 못했습니다: ", waiting},
      {"wrong JSON types", replyJson(200, {{"data", "picture"}}), "response", 200,
       "OpenAI 이미지 응답을 읽지 못했습니다: json: data", waiting},
      {"bad base64", replyJson(200, {{"data", {{{"b64_json", "!!!not base64"}}}}}), "response", 200,
       "OpenAI 이미지 데이터를 읽지 못했습니다", both},
      {"a JPEG",
       replyJson(200, {{"data", {{{"b64_json", encodeBase64("\xFF\xD8\xFF\xE0 jpeg")}}}}}),
       "response", 200, "AI 결과가 올바른 PNG 이미지가 아닙니다", both},
      {"5000 x 4000", replyJson(200, openAIReply({pngHeaderOnly(5000, 4000)})), "response", 200,
       "AI 결과가 올바른 PNG 이미지가 아닙니다", both},
      {"100000 x 100000", replyJson(200, openAIReply({pngHeaderOnly(100000, 100000)})), "response",
       200, "AI 결과가 올바른 PNG 이미지가 아닙니다", both},
      {"a PNG that does not decode", replyJson(200, openAIReply({pngHeaderOnly(10, 10)})),
       "response", 200, "AI 결과 이미지를 읽지 못했습니다", both},
      {"past the cap",
       [](const httplib::Request&, httplib::Response& res) {
         // The provider is called again and again after this handler has returned, so the count
         // lives on the heap and is shared with it.
         auto sent = std::make_shared<size_t>(0);
         res.set_chunked_content_provider("application/json",
                                          [sent](size_t, httplib::DataSink& sink) {
                                            static const std::string kChunk(1 << 20, 'A');
                                            // Goes on until more than the cap plus 1 MiB has been
                                            // sent, so the body surely runs past what the client
                                            // may take before it ends of its own accord.
                                            if (*sent > kAIReplyCap + (1 << 20)) {
                                              sink.done();
                                              return true;
                                            }
                                            *sent += kChunk.size();
                                            // The result is handed on: a write that fails because
                                            // the client has hung up also ends the provider.
                                            return sink.write(kChunk.data(), kChunk.size());
                                          });
       },
       "response", 200, "OpenAI 이미지 응답을 읽지 못했습니다: ", waiting},
      {"a redirect", replyText(302, ""), "network", 302, "HTTP 상태: 302 Found", waiting},
      {"a 10 MB HTML 500", replyText(500, std::string(10 << 20, '<'), "text/html"), "server", 500,
       "제공사가 상세 오류 메시지를 반환하지 않았습니다.", waiting},
      {"rate limited",
       replyJson(429, {{"error", {{"message", "Rate limit reached"}, {"type", "requests"}}}}),
       "rate_limit", 429, "HTTP 상태: 429 Too Many Requests", waiting},
  };
  expectFailures("openai", cases);
}

TEST(OpenAIImageRequest, ATimeOutAfterWaitingIsTheClocksCall) {
  // The handler is built before the service exists, so it holds this pointer by reference and
  // finds the service through it once the request comes in.
  FakeService* current = nullptr;
  const std::vector<FailureCase> cases = {
      {"a reply that never comes",
       [&current](const httplib::Request&, httplib::Response& res) {
         current->stall();
         res.set_content("{}", "application/json");
       },
       "timeout",
       0,
       "상세 내용: 응답 대기 제한 시간 초과",
       {"waiting"}},
  };
  FakeService service;
  current = &service;
  service.answer(cases[0].handler);
  Seen seen;
  aiBleedConfig config = configFor("openai", seen);
  // Short enough for a test to sit out; the bounds on `took` below rest on it.
  config.timeout = 1s;
  AIImageClient client(CancelToken{}, service.endpoints());
  const auto start = Clock::now();
  auto image = requestAIBleedImage(client, "IN", "MASK", config, "1536x1024");
  const auto took = Clock::now() - start;
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().info->category, "timeout");
  EXPECT_NE(image.error().info->details.find("API 오류 코드: deadline_exceeded"),
            std::string::npos);
  // At least the full second, so the wait was not cut short, and under two, which a second try
  // with the same limit would not manage.
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 2s);
  EXPECT_EQ(seen.stages, std::vector<std::string>{"waiting"});
  ASSERT_EQ(seen.usages.size(), 1u);
  EXPECT_EQ(seen.usages[0].status, "unknown");
}

// The service holds its answer back, so that the cancel is what ends the request.
TEST(OpenAIImageRequest, ShutDownEndsAWaitingRequestAsCancelled) {
  FakeService service;
  service.answer([&service](const httplib::Request&, httplib::Response& res) {
    service.stall();
    res.set_content("{}", "application/json");
  });
  // The client is given this token before it is cancelled; the test counts on a later cancel()
  // here reaching the request under way.
  CancelToken shutdown;
  Seen seen;
  // Polls every 5 ms and cancels after the request has got under way, since a token cancelled
  // beforehand would test a request that does not start.
  std::thread quitter([&] {
    while (seen.stages.empty() && service.requests().empty()) std::this_thread::sleep_for(5ms);
    shutdown.cancel();
  });
  const auto start = Clock::now();
  auto image = requestAIBleedImage(AIImageClient(shutdown, service.endpoints()), "IN", "MASK",
                                   configFor("openai", seen), "1536x1024");
  const auto took = Clock::now() - start;
  // Joined before the first ASSERT: that macro returns from the test, and destroying a thread
  // still joinable would end the process.
  quitter.join();
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().info->category, "cancelled");
  EXPECT_NE(image.error().info->details.find("상세 내용: 요청 컨텍스트 취소"), std::string::npos);
  // The configuration allows 60 s, so an end within one second is the cancel's doing and not the
  // clock's.
  EXPECT_LT(took, 1s);
}

TEST(OpenAIImageRequest, AConnectionResetIsANetworkFailure) {
  // A listener that takes the request and resets the connection without answering.
  FileDescriptor listener(::socket(AF_INET, SOCK_STREAM, 0));
  // The port stays 0, so the kernel picks a free one; getsockname then writes it into the same
  // structure, from which the base address is made.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening starts before the thread does, so a connection that arrives ahead of accept() waits
  // in the queue and is not refused.
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  socklen_t length = sizeof addr;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &length);
  // Written by the thread and read after the join, so it needs no lock.
  int accepted = 0;
  std::thread resetter([&] {
    FileDescriptor peer(::accept(listener.get(), nullptr, nullptr));
    ++accepted;
    char buffer[4096];
    (void)::recv(peer.get(), buffer, sizeof buffer, 0);
    // Linger switched on with zero seconds turns the close into a reset. The close itself comes
    // when `peer` leaves the lambda, so the option must be set before that.
    const linger abort{1, 0};
    ::setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  });
  // The kernel gives the port in network byte order; without ntohs the address would name another
  // port on little-endian machines.
  const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  Seen seen;
  auto image = requestAIBleedImage(AIImageClient(CancelToken{}, {base, base}), "IN", "MASK",
                                   configFor("openai", seen), "1536x1024");
  resetter.join();
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().info->category, "network");
  EXPECT_NE(image.error().info->details.find("API 오류 코드: connection_failed"),
            std::string::npos);
  // The thread accepts one connection and ends, so 1 says that the request did reach the listener
  // and that the failure is not a refused connection.
  EXPECT_EQ(accepted, 1);
}

// Looks at the request body alone, with no service behind it.
TEST(GeminiImageRequest, AsksForTheCanvasShapeAndThinksOnlyWithTheModelsThatDo) {
  Seen seen;
  aiBleedConfig config = configFor("gemini", seen);
  struct Case {
    PixelRect canvas;
    const char* model;
    const char* aspect;
    bool thinks;
  };
  // The canvas is reduced to its ratio: 1536 and 1024 divided by 512 give "3:2", the upright
  // canvas gives "2:3" and the square one "1:1". The last column says whether generation_config is
  // expected for the model.
  const std::vector<Case> cases = {{{0, 0, 1536, 1024}, "gemini-nano-banana-2.1", "3:2", true},
                                   {{0, 0, 1024, 1536}, "gemini-3.1-flash-image", "2:3", true},
                                   {{0, 0, 1024, 1024}, "gemini-3-pro-image", "1:1", false}};
  for (const auto& c : cases) {
    config.model = c.model;
    const json body = json::parse(geminiBleedRequestBody("PNG", "the prompt", config, c.canvas));
    EXPECT_EQ(body["model"], c.model);
    EXPECT_EQ(body["store"], false);
    // JSON arrays compare in order, so the prompt must come before the picture.
    EXPECT_EQ(
        body["input"],
        (json::array(
            {{{"type", "text"}, {"text", "the prompt"}},
             {{"type", "image"}, {"mime_type", "image/png"}, {"data", encodeBase64("PNG")}}})));
    EXPECT_EQ(body["response_format"], (json{{"type", "image"},
                                             {"mime_type", "image/png"},
                                             {"aspect_ratio", c.aspect},
                                             {"image_size", "2K"}}));
    EXPECT_EQ(body.contains("generation_config"), c.thinks) << c.model;
  }
}

TEST(GeminiImageRequest, TakesTheOneModelPictureOrTheOutputImage) {
  FakeService service;
  AIImageClient client(CancelToken{}, service.endpoints());
  {
    // 4096 * 5120 = 20,971,520 pixels, more than the OpenAI test's largest picture: the two
    // services have limits of their own.
    service.answerJson(200, geminiReply("completed", {pngOf(4096, 5120)}));
    Seen seen;
    auto image =
        requestGeminiBleedImage(client, "IN", aiBleedPrompt, configFor("gemini", seen), kWide);
    ASSERT_TRUE(image) << image.error().error.message;
    EXPECT_EQ(image->width * image->height, 20'971'520u);
    // The service lives through both blocks and keeps its requests, so the newest one is at the
    // back.
    const auto req = service.requests().back();
    EXPECT_EQ(req.path, "/v1beta/interactions");
    EXPECT_EQ(req.get_header_value("x-goog-api-key"), "AIzaTestKey0123456789");
    EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(seen.stages, (std::vector<std::string>{"waiting", "received"}));
  }
  {
    // A reply with no steps at all: the picture comes from output_image, and as WebP, so this also
    // covers the second picture format.
    service.answerJson(
        200,
        {{"status", "completed"},
         {"output_image", {{"mime_type", "image/webp"}, {"data", encodeBase64(webpOf(5, 3))}}}});
    Seen seen;
    auto image =
        requestGeminiBleedImage(client, "IN", aiBleedPrompt, configFor("gemini", seen), kWide);
    ASSERT_TRUE(image) << image.error().error.message;
    EXPECT_EQ(image->width, 5u);
    EXPECT_EQ(image->height, 3u);
  }
}

TEST(GeminiImageRequest, ReportsEveryUnusableAnswer) {
  const std::vector<std::string> both = {"waiting", "received"};
  json gif = geminiReply("completed", {pngOf(2, 2)});
  // Index 1 because the thought step comes first. The bytes are still those of a PNG; the declared
  // type alone must get the reply refused.
  gif["steps"][1]["content"][0]["mime_type"] = "image/gif";
  // 5000 x 5000 is 25,000,000 pixels, above the 20,971,520 taken in the test before. The last case
  // has the HTTP status 400 and yet counts as "authentication", so the category comes from the
  // reply's error and not from the status alone.
  const std::vector<FailureCase> cases = {
      {"two pictures", replyJson(200, geminiReply("completed", {pngOf(2, 2), pngOf(2, 2)})),
       "response", 200, "Gemini가 완성된 이미지1장을 반환하지 않았습니다", both},
      {"not completed", replyJson(200, geminiReply("in_progress", {pngOf(2, 2)})), "response", 200,
       "Gemini가 완성된 이미지1장을 반환하지 않았습니다", both},
      {"another type", replyJson(200, gif), "response", 200,
       "Gemini 이미지 형식을 확인하지 못했습니다", both},
      {"5000 x 5000", replyJson(200, geminiReply("completed", {pngHeaderOnly(5000, 5000)})),
       "response", 200, "Gemini 결과 이미지 크기나 형식을 확인하지 못했습니다", both},
      {"wrong JSON types",
       replyJson(200, {{"status", 1}}),
       "response",
       200,
       "Gemini 응답을 읽지 못했습니다: json: status",
       {"waiting"}},
      {"an invalid key",
       replyJson(
           400,
           {{"error",
             {{"code", 400}, {"message", "API key not valid."}, {"status", "INVALID_ARGUMENT"}}}}),
       "authentication",
       400,
       "API 오류 코드: INVALID_ARGUMENT",
       {"waiting"}},
  };
  expectFailures("gemini", cases);
}

}  // namespace
}  // namespace tarvex::ai
