// Where a save goes when the user did not say: output folders, default and free file names.
//
// A page list remembers the files its pages came from (`originalFilePath`, the user's own files,
// never working copies). Save writes over the single source PDF, or picks a free name beside the
// sources; Save As and the selected-pages dialogs propose names from the same facts. Names are
// the program's own Korean defaults ("결합문서", "선택페이지") made unique with "_1", "_2", ...
// Paths compare exactly (this file system is case-sensitive), after lexical cleaning.
// Thread rules: pure functions of their arguments and the file system; any task.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/page_item.hpp"

namespace tarvex::documents {

inline constexpr std::string_view kCombinedBaseName = "결합문서";
inline constexpr std::string_view kCombinedDefaultFileName = "결합문서.pdf";
inline constexpr std::string_view kSelectedPagesBaseName = "선택페이지";
inline constexpr int kMaxNumberedNames = 99999;

// `name` with ".pdf" appended unless its extension (from the last "." after the last "/" or
// "\") already is ".pdf" in some letter case: "a.PDF" stays, "a.txt" becomes "a.txt.pdf".
std::string ensurePdfExtension(std::string_view name);

// The first non-empty suggested name of the list, ".pdf" ensured, reduced to its base name;
// empty when no item suggests one.
std::string firstSaveSuggestName(std::span<const PageItem> items);

// The distinct user files the pages came from, absolute, in order of first appearance: the
// non-blank items' `originalFilePath` when it is a PDF or an image input that exists, never a
// working file of the program.
std::vector<std::string> uniqueOriginalSourcePaths(std::span<const PageItem> items);

// The folder of the first source; without sources the folder of the first usable page file.
// Error: "저장 폴더를 정할 원본 PDF 파일이 없습니다".
[[nodiscard]] Result<std::string> outputFolderFromItems(std::span<const PageItem> items);

// `folder`/`name` when nothing is there, else the first free "<stem>_<k>.pdf" (k = 1..99999).
// An entry whose query fails for another reason than "missing" counts as taken.
// Error: "새 결합 파일 이름을 만들 수 없습니다".
[[nodiscard]] Result<std::string> uniquePDFPathInDir(std::string_view folder,
                                                     std::string_view name);

// The path Save writes to without asking: a suggested name made unique in the output folder;
// for the base "결합문서" and a single source, that source itself (a PDF) or a free PDF name
// beside it (an image); otherwise "<base>.pdf" made unique in the output folder.
[[nodiscard]] Result<std::string> autoCombinedOutputPath(std::span<const PageItem> items,
                                                         std::string_view base);

// "report_3-5,9,11페이지.pdf" for pages of one source, else "선택페이지_선택5페이지.pdf".
std::string selectedPagesDefaultFilename(std::span<const PageItem> items);

// The user's desktop folder (XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop); empty when
// unknown.
std::string desktopDirectory();
// The user's documents folder (XDG_DOCUMENTS_DIR, else ~/Documents); empty when unknown.
std::string documentsDirectory();

}  // namespace tarvex::documents
