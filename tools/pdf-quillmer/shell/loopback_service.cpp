#include "shell/loopback_service.hpp"

#include <charconv>
#include <memory>

#include "base/error.hpp"
#include "core/services.hpp"

namespace tarvex::shell {

namespace {
constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";
}

std::optional<std::string> loopbackServiceAddress(std::string_view text) {
  if (!text.starts_with(kLoopbackPrefix)) return std::nullopt;
  const std::string_view port = text.substr(kLoopbackPrefix.size());
  if (port.empty() || port.size() > 5 || port.front() == '0') return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc{} || end != port.data() + port.size() || value > 65535) return std::nullopt;
  return std::string(text);
}

void installLoopbackService(BridgeServer& server, App& app) {
  auto* address = dynamic_cast<LoopbackServiceAddress*>(&app.services().aiServiceAddress.install(
      [] { return std::make_unique<LoopbackServiceAddress>(); }));
  if (address == nullptr) return;  // another service names the address
  server.addTestHook("ai-service", [address](const nlohmann::json& args) -> Result<nlohmann::json> {
    if (args.size() != 1) return fail(ErrorKind::invalidArgument, "인자는 [주소]이어야 합니다");
    if (args[0].is_null()) {
      address->set("");
      return nlohmann::json(nullptr);
    }
    auto given =
        args[0].is_string() ? loopbackServiceAddress(args[0].get<std::string>()) : std::nullopt;
    if (!given)
      return fail(ErrorKind::invalidArgument, "주소는 http://127.0.0.1:포트 형식이어야 합니다");
    address->set(*given);
    return nlohmann::json(nullptr);
  });
}

}  // namespace tarvex::shell
