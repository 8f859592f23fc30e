#include "pageimport/layer_carry_merge.hpp"

#include <string>
#include <vector>

#include "pageimport/layer_carry.hpp"

namespace tarvex::pageimport {
namespace {

std::vector<std::string> pathTexts(std::span<const std::filesystem::path> paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(p.string());
  return out;
}

}  // namespace

pdf::MergeLayerCarryOver mergeLayerCarryOver() {
  pdf::MergeLayerCarryOver carry;
  carry.filesMayContainOptionalContent = [](std::span<const std::filesystem::path> files) {
    return filesMayContainOptionalContent(pathTexts(files));
  };
  carry.restoreOptionalContent = [](const std::filesystem::path& target,
                                    std::span<const std::filesystem::path> sources) {
    return restoreOptionalContent(target, pathTexts(sources));
  };
  return carry;
}

}  // namespace tarvex::pageimport
