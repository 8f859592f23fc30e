/*
 * Ties the application state to its `Services` and passes events to the shell context when one is
 * set.
 */
#include "core/app.hpp"

#include "core/services.hpp"

#include <utility>

namespace tarvex {

App::App() : services_(std::make_unique<Services>()) {}

App::App(ServicesHooks hooks) : services_(std::make_unique<Services>(std::move(hooks))) {}

// Defined here because the header only declares `Services`, and `unique_ptr` needs the full type
// to delete it.
App::~App() = default;

void App::emit(std::string_view name, const nlohmann::json& payload) const {
  if (auto shell = ctx.load()) shell->emitEvent(name, payload);
}

}  // namespace tarvex
