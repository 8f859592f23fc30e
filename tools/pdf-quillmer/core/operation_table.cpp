#include "core/operation_table.hpp"

#include <exception>

#include <fmt/format.h>

namespace tarvex {

namespace binding {

std::string argumentError(size_t index, std::string_view name, std::string_view expected) {
  return fmt::format("인자 {}({})의 형식이 올바르지 않습니다: {}", index + 1, name, expected);
}

}  // namespace binding

std::string OperationTable::argumentCountError(size_t expected, size_t got) {
  return fmt::format("인자 개수가 맞지 않습니다: {}개가 필요한데 {}개를 받았습니다", expected, got);
}

void OperationTable::addRaw(std::string name, Operation op) {
  ops_[std::move(name)] = std::move(op);
}

Result<nlohmann::json> OperationTable::call(App& app, std::string_view name,
                                            const nlohmann::json& args) const {
  auto it = ops_.find(name);
  if (it == ops_.end())
    return fail(ErrorKind::notFound, fmt::format("알 수 없는 작업입니다: {}", name));
  try {
    return it->second(app, args);
  } catch (const std::exception& e) {
    return fail(ErrorKind::internal, fmt::format("{} 중 오류: {}", name, e.what()));
  } catch (...) {
    return fail(ErrorKind::internal, fmt::format("{} 중 오류: 알 수 없는 예외", name));
  }
}

std::vector<std::string> OperationTable::names() const {
  std::vector<std::string> out;
  out.reserve(ops_.size());
  for (const auto& [name, op] : ops_) out.push_back(name);
  return out;
}

}  // namespace tarvex
