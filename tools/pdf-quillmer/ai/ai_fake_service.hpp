// What the AI tests share: a fake image service on the loopback interface that the test starts,
// answering with handlers the test sets and keeping every request, and small PNG pictures.
#pragma once

#include <png.h>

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

#include "ai/ai_image_requests.hpp"

namespace tarvex::ai::testing {

using namespace std::chrono_literals;

// An RGBA PNG of the size, every pixel one colour.
inline std::string pngOf(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 200;
    pixels[i + 3] = 255;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  image.flags = PNG_IMAGE_FLAG_FAST;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// The service: one handler for every route, set by the test; every request is kept.
class FakeService {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  FakeService() {
    const auto any = [this](const httplib::Request& req, httplib::Response& res) {
      Handler handler;
      {
        std::lock_guard lock(mu_);
        requests_.push_back(req);
        handler = handler_;
      }
      if (handler) handler(req, res);
    };
    server_.Get(".*", any);
    server_.Post(".*", any);
    server_.set_payload_max_length(256 << 20);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~FakeService() {
    {
      std::lock_guard lock(mu_);
      ending_ = true;
    }
    woken_.notify_all();
    server_.stop();
    thread_.join();
  }

  AIEndpoints endpoints() const {
    const std::string base = "http://127.0.0.1:" + std::to_string(port_);
    return {base, base};
  }
  void answer(Handler handler) {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
  }
  void answerJson(int status, const nlohmann::json& body) {
    answer([status, text = body.dump()](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(text, "application/json");
    });
  }
  std::vector<httplib::Request> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // Holds a reply back until the fake ends.
  void stall() {
    std::unique_lock lock(mu_);
    woken_.wait_for(lock, 30s, [this] { return ending_; });
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable woken_;
  bool ending_ = false;
  Handler handler_;
  std::vector<httplib::Request> requests_;
};

}  // namespace tarvex::ai::testing
