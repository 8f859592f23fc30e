#include "core/app.hpp"

#include "core/services.hpp"

namespace tarvex {

App::App() : services_(std::make_unique<Services>()) {}

App::~App() = default;

void App::emit(std::string_view name, const nlohmann::json& payload) const {
  if (auto shell = ctx.load()) shell->emitEvent(name, payload);
}

}  // namespace tarvex
