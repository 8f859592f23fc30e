/*
 * Reads a display rectangle from JSON, one edge per key.
 */
#include "base/geometry.hpp"

#include <nlohmann/json.hpp>

namespace tarvex {
namespace {

double edge(const nlohmann::json& j, const char* key) {
  // On a JSON value that is no object, find gives end, so the edge reads 0.
  const auto it = j.find(key);
  return it == j.end() || it->is_null() ? 0.0 : it->get<double>();
}

}  // namespace

void from_json(const nlohmann::json& j, PageFractionRect& r) {
  r = {edge(j, "left"), edge(j, "top"), edge(j, "right"), edge(j, "bottom")};
}

}  // namespace tarvex
