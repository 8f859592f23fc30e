// Sample PDFs: 1 to 5000 A4 portrait pages, each showing its own number at 128 pt in the middle,
// written under a free name in the user's documents folder, for trying a layout without a job.
//
// The number is set in NanumGothic, else DejaVu Sans, else the viewer's built-in Helvetica; a
// font that cannot be loaded never fails the creation. The file is written beside its final
// name first and then linked to the first name that is still free ("sample.pdf", then
// "sample_2.pdf" ...): creation is exclusive, a file that appears meanwhile is never replaced,
// and a failure leaves nothing behind. Thread rules: pure functions of their arguments and the
// file system; any task.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "core/page_item.hpp"

namespace tarvex::documents {

inline constexpr int kMaxSamplePages = 5000;

// The first existing font of the sample's list; empty when none is installed.
std::filesystem::path resolveSampleFontPath();

// The first free name in `folder`: "sample.pdf", else "sample_%d.pdf" from 2 to 99999.
// Error: "새 샘플 PDF 파일 이름을 만들 수 없습니다".
[[nodiscard]] Result<std::filesystem::path> automaticSampleOutputPath(
    const std::filesystem::path& folder);

// Writes the sample into `folder` (created with its parents when missing) under the first free
// name and answers the path. `fontPath` empty: the built-in font.
[[nodiscard]] Result<std::filesystem::path> createSampleNumberPDF(
    const std::filesystem::path& folder, int count, const std::filesystem::path& fontPath);

// The whole operation: the count checked, the documents folder, the file, the result
// {true, path, count, "샘플 PDF %d페이지를 저장하고 열었습니다."}.
[[nodiscard]] Result<SaveResult> createSamplePDF(const std::filesystem::path& documentsFolder,
                                                 int count);

}  // namespace tarvex::documents
