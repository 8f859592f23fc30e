#include "core/app.hpp"

namespace tarvex {

void App::emit(std::string_view name, const nlohmann::json& payload) const {
  if (auto shell = ctx.load()) shell->emitEvent(name, payload);
}

}  // namespace tarvex
