#include "shell/loopback_service.hpp"

#include <string_view>

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/operation_table.hpp"
#include "core/services.hpp"
#include "shell/asset_store.hpp"
#include "shell/event_hub.hpp"
#include "shell/lifecycle.hpp"

namespace tarvex::shell {
namespace {

TEST(LoopbackServiceAddress, TakesOnlyAPortOnTheLoopbackAddress) {
  struct Case {
    std::string_view text;
    bool taken;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", true},      {"http://127.0.0.1:1", true},
      {"http://127.0.0.1:65535", true},     {"http://127.0.0.1:65536", false},
      {"http://127.0.0.1:0", false},        {"http://127.0.0.1:08080", false},
      {"http://127.0.0.1:", false},         {"http://127.0.0.1:8080/", false},
      {"http://127.0.0.1:8080/v1", false},  {"http://127.0.0.1:8080@evil.example", false},
      {"http://127.0.0.1:80 80", false},    {"https://127.0.0.1:8080", false},
      {"http://localhost:8080", false},     {"http://127.0.0.10:8080", false},
      {"http://api.openai.com:443", false}, {" http://127.0.0.1:8080", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loopbackServiceAddress(c.text).has_value(), c.taken) << c.text;
  }
}

TEST(LoopbackServiceAddress, TheRouteNamesRefusesAndForgetsTheFakeOfTheAIOperations) {
  auto app = NewApp();
  EventHub hub;
  OperationTable table;
  const AssetStore store{std::span<const EmbeddedFile>{}};
  const std::string token(64, 'a');
  BridgeServer server({*app, table, store, hub}, token, {.testHooks = true});
  installLoopbackService(server, *app);
  ASSERT_TRUE(server.bind(0));
  server.start();
  httplib::Client client("127.0.0.1", server.port());
  const auto post = [&](const std::string& body) {
    auto res = client.Post("/__bridge/test/ai-service", {{"X-Tarvex-Token", token}}, body,
                           "application/json");
    return res ? nlohmann::json::parse(res->body) : nlohmann::json();
  };
  const AIServiceAddress* fake = app->services().aiServiceAddress.get();
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->fakeAddress(), "");

  EXPECT_EQ(post(R"(["http://127.0.0.1:4100"])"), nlohmann::json({{"result", nullptr}}));
  EXPECT_EQ(fake->fakeAddress(), "http://127.0.0.1:4100");
  // A refused address leaves the named fake in place.
  for (const char* refused : {R"(["https://api.openai.com"])", R"([4100])", R"([])"}) {
    EXPECT_TRUE(post(refused).contains("error")) << refused;
  }
  EXPECT_EQ(fake->fakeAddress(), "http://127.0.0.1:4100");
  EXPECT_EQ(post("[null]"), nlohmann::json({{"result", nullptr}}));
  EXPECT_EQ(fake->fakeAddress(), "");
  server.stop();
}

}  // namespace
}  // namespace tarvex::shell
