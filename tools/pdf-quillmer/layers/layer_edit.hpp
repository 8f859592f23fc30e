// Layer edits: adding a layer, renaming one and moving one up or down in the layer list, and the
// frame every layer edit shares: read the file, change its optional-content properties in
// memory, write a new working file "pdf-merge-layers-*.pdf" and register it.
//
// The source file is never changed. The new file is created exclusively in the private
// temporary folder, written with a classic cross-reference table and no object streams, and
// kept only once it is registered as a working file; every failure removes it.
// Thread rules: no shared state; each call reads its own document. The registration function
// guards the working-file list itself. Functions that take a document may throw qpdf's
// exceptions on damaged objects; finishLayerEdit catches them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "base/temp_dir.hpp"
#include "layers/layer_list.hpp"

namespace tarvex::layers {

inline constexpr size_t kMaxLayerNameCodePoints = 80;
inline constexpr std::string_view kLayerFilePrefix = "pdf-merge-layers-";

inline constexpr const char* kEmptyLayerName = "레이어 이름을 입력하세요";
inline constexpr const char* kLayerNameTooLong = "레이어 이름은 80자 이하로 입력하세요";
inline constexpr const char* kNoCatalog = "PDF 카탈로그가 없습니다";
inline constexpr const char* kLayerNotCreated = "레이어를 만들지 못했습니다";
inline constexpr const char* kLayerConfigUnreadable = "레이어 설정을 읽지 못했습니다";
inline constexpr const char* kNotALayerList = "레이어 목록 형식이 아닙니다";
inline constexpr const char* kLayerListNotWritten = "레이어 목록을 기록하지 못했습니다";
inline constexpr const char* kReorderFailed = "레이어 순서를 바꾸지 못했습니다";
inline constexpr const char* kOrderUnreadable = "레이어 순서를 읽지 못했습니다";

// Where an edit's result goes.
struct LayerResultSink {
  // Registers a written result as a working file; an error fails the edit.
  std::function<Status(std::string_view path)> trackResult;
  // Test seam: called once the result is written, before it is registered; an error fails the
  // write.
  std::function<Status(const std::filesystem::path& written)> afterWrite;
};

// The name trimmed of surrounding white space; 1 to 80 code points (a byte that is not valid
// UTF-8 counts as one). Errors: kEmptyLayerName, kLayerNameTooLong.
[[nodiscard]] Result<std::string> cleanLayerName(std::string_view name);

// The stored form of a name: a string of FE FF and the UTF-16BE code units.
QPDFObjectHandle layerNameObject(std::string_view name);

// Creates a visible layer named `name` and registers it in /OCProperties (/OCGs, /D /Order and
// /D /ON); raises the version to 1.5. Duplicate names are allowed.
[[nodiscard]] Result<QPDFObjGen> addPDFLayer(QPDF& doc, std::string_view name);

// The first layer, in /OCGs order, whose trimmed display name is exactly `name`.
std::optional<QPDFObjGen> layerByName(QPDF& doc, std::string_view name);

// Appends `ref` to the array at `dict`[key]: a missing or null entry becomes [ref]; an indirect
// array grows in place under its own object number; a direct array grows. Errors:
// kLayerListNotWritten (no dictionary), kNotALayerList (anything that is no array).
[[nodiscard]] Status appendOCGRef(QPDF& doc, QPDFObjectHandle dict, const std::string& key,
                                  QPDFObjGen ref);

// Gives the layer `id` the name; false when it already has it.
[[nodiscard]] Result<bool> renamePDFLayer(QPDF& doc, std::string_view id, std::string_view name);

// Moves the layer `id` one place earlier (-1) or later (+1) among the layer references of its
// /Order array; false when it cannot move that way.
[[nodiscard]] Result<bool> reorderPDFLayer(QPDF& doc, std::string_view id, int delta);

// Writes `doc` into a new "pdf-merge-layers-*.pdf" of the private temporary folder; the owner
// removes it unless released.
[[nodiscard]] Result<TempFile> writeLayerContextFile(QPDF& doc, const LayerResultSink& sink);

// The frame of the bound edits: checks the path (validatePDFPath), reads and validates the
// document, runs `edit`; when it changed something, writes and registers the result and
// answers its path, else the trimmed input path.
using LayerEdit = std::function<Result<bool>(QPDF& doc)>;
[[nodiscard]] Result<std::string> finishLayerEdit(std::string_view path, const LayerEdit& edit,
                                                  const LayerResultSink& sink);

// The visibility change of layer_list.hpp on the file at `path` (trimmed; read without the page
// tree check): the new file's path, or the trimmed input path when nothing changes. Errors:
// kNoPdfFile for an empty path, the reader's, applyPDFLayerVisibility's, the write's and the
// registration's.
[[nodiscard]] Result<std::string> writePDFLayerVisibility(
    std::string_view path, const std::vector<PDFLayerVisibility>& requests,
    const LayerResultSink& sink);

// Writes and registers a changed document; answers the new path.
[[nodiscard]] Result<std::string> keepLayerResult(QPDF& doc, const LayerResultSink& sink);

}  // namespace tarvex::layers
