#include "pdf/verified_output.hpp"

#include <string>
#include <system_error>

#include <fmt/printf.h>

#include "pdf/file_error_text.hpp"

namespace tarvex::pdf {
namespace fs = std::filesystem;
namespace {

constexpr const char* kPlaceMessage = "검증된 결합 파일을 저장하지 못했습니다: %s";

}  // namespace

Status replaceVerifiedOutput(const fs::path& tmp, const fs::path& target) {
  std::error_code ec;
  // A link at the target is replaced itself, not the file it points to, as with any new file.
  fs::rename(tmp, target, ec);
  if (!ec) return ok();
  return fail(fmt::sprintf(kPlaceMessage, fileErrorText(tmp, target, ec)));
}

}  // namespace tarvex::pdf
