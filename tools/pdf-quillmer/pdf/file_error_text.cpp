/*
 * Turns the error codes of file-system calls into Korean messages. fileErrorReason maps the errno
 * value to a phrase, and the other functions put one path or two in front of it.
 * folderWriteErrorText first tries its own wording, which includes advice, and falls back to the
 * plain form.
 */
#include "pdf/file_error_text.hpp"

#include <cerrno>

namespace tarvex::pdf {

std::string fileErrorReason(const std::error_code& ec) {
  // errno numbers have their meaning only in these two categories; the same number in another
  // category skips the switch and gets that category's own message.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    switch (ec.value()) {
      case ENOENT:
        return "파일 또는 폴더가 없습니다";
      case EACCES:
      case EPERM:
        return "권한이 없습니다";
      case EBUSY:
      case ETXTBSY:
        return "다른 프로그램이 사용 중입니다";
      case ENOTEMPTY:
        return "폴더가 비어 있지 않습니다";
      case EEXIST:
        return "같은 이름이 이미 있습니다";
      case EISDIR:
        return "폴더입니다";
      case ENOTDIR:
        return "경로 중간에 폴더가 아닌 항목이 있습니다";
      case EXDEV:
        return "다른 파일 시스템으로는 옮길 수 없습니다";
      case ENOSPC:
        return "디스크 공간이 부족합니다";
      case EROFS:
        return "읽기 전용 파일 시스템입니다";
      case ENAMETOOLONG:
        return "경로가 너무 깁니다";
      case EIO:
        return "입출력 오류가 발생했습니다";
      default:
        break;
    }
  }
  return ec.message();
}

std::string fileErrorText(const std::filesystem::path& path, const std::error_code& ec) {
  return path.string() + ": " + fileErrorReason(ec);
}

Error fileError(const std::filesystem::path& path, const std::error_code& ec) {
  return Error{fileErrorKind(ec), fileErrorText(path, ec)};
}

std::string folderWriteErrorText(const std::filesystem::path& folder, const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    const std::string shown = folder.string();
    switch (ec.value()) {
      case EACCES:
      case EPERM:
        return "폴더에 쓸 권한이 없습니다: " + shown + " — 다른 폴더를 고르세요";
      case EROFS:
        return "읽기 전용 폴더입니다: " + shown + " — 다른 폴더를 고르세요";
      case ENOSPC:
      // A used-up disk quota gets the same advice as a full disk, since freeing space helps in
      // both cases.
      case EDQUOT:
        return "디스크 공간이 부족합니다: " + shown + " — 공간을 비우거나 다른 폴더를 고르세요";
      case ENOENT:
      case ENOTDIR:
        return "저장 폴더가 없습니다: " + shown + " — 다른 폴더를 고르세요";
      default:
        break;
    }
  }
  // Codes without advice keep the plain form: EIO gives the folder and the input/output phrase.
  return fileErrorText(folder, ec);
}

std::string fileErrorText(const std::filesystem::path& from, const std::filesystem::path& to,
                          const std::error_code& ec) {
  return from.string() + " → " + to.string() + ": " + fileErrorReason(ec);
}

}  // namespace tarvex::pdf
