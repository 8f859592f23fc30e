// Moving, scaling and turning top-level objects of a page by splicing its content stream.
//
// Each selected object is wrapped in its own "q <matrix> cm … Q", so everything else in the
// stream stays byte for byte as it was; a text object moves with its whole BT … ET block, and
// blocks whose baseline lies within 12 pt (in page space) of a selected one's move with it, so a
// line split into blocks stays one line. Wrapping in q … Q would also take back what the wrapped
// bytes set for later content: the state a moved text block sets (text state, colours, graphics
// state, line style) is set again after its Q, and a clip a moved path sets (W, W*) is set again
// where it was, so later objects keep their font, colour and clip.
//
// Every failure is a refusal: the edit pipeline then takes its next route.
// Thread rules: pure functions of their input; each call parses its own document.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>

#include "base/error.hpp"
#include "base/pdf_matrix.hpp"
#include "pageobjects/content_stream_edit.hpp"
#include "pageobjects/page_coords.hpp"
#include "pageobjects/page_objects.hpp"

namespace tarvex::pageobjects {

inline constexpr std::string_view kMsgNoDeleteBySplice = "내용 스트림으로 삭제하지 않습니다";
inline constexpr std::string_view kMsgNoEditMatrix = "객체 변환 정보가 없습니다";
inline constexpr std::string_view kMsgRefMismatch = "객체 정보가 페이지와 일치하지 않습니다";
inline constexpr std::string_view kMsgTextLayoutKept = "이 글자 배치는 그대로 둘 수 없습니다";
inline constexpr std::string_view kMsgShapeMatrix = "도형 변환을 계산하지 못했습니다";
inline constexpr std::string_view kMsgTextMatrix = "글자 변환을 계산하지 못했습니다";
inline constexpr std::string_view kMsgBadSplice = "내용 스트림 위치가 올바르지 않습니다";
inline constexpr std::string_view kMsgEmptySave = "PDF 저장 결과가 비어 있습니다";

// Two text lines closer than this (pt, inclusive) are one line.
inline constexpr double kSameLinePt = 12.0;

// CTM × E × CTM⁻¹: placed as a "cm" before an object drawn with `ctm`, it maps the object by E in
// the space `ctm` maps into. None when `ctm` cannot be inverted.
std::optional<PdfMatrix> transformLocalMatrix(const PdfMatrix& ctm, const PdfMatrix& e);

// Five decimals, trailing zeros and point dropped; below 1e-8 in magnitude "0".
std::string formatStreamNum(double x);
std::string formatMatrix(const PdfMatrix& m);

// The content with each selected object (indexes into `objects`) wrapped and mapped by `e`.
[[nodiscard]] Result<std::string> rewriteContentObjects(std::string_view content,
                                                        const std::vector<ContentObj>& objects,
                                                        std::set<size_t> selection,
                                                        const PdfMatrix& e);

// An edited document written into memory; a write error wrapped in `writeFailPrefix` (unchanged
// when it is empty), fewer than 8 bytes kMsgEmptySave.
[[nodiscard]] Result<std::string> writeEditedDocument(QPDF& pdf, std::string_view writeFailPrefix);

// Page 1 of `pdfBytes` with its whole content replaced by `content` (one stream); the rest of
// the page is kept. Errors: qpdf's, "페이지 사전 확인 실패", kMsgEmptySave.
[[nodiscard]] Result<std::string> writePageContentStream(std::string_view pdfBytes,
                                                         std::string_view content);

// The splice route for a one-page PDF: refuses deletes, refs inside forms and pages whose
// content the segmenter cannot match with the object engine.
[[nodiscard]] Result<std::string> applyContentStreamObjectEdit(std::string_view pdfBytes,
                                                               const std::vector<wantedRef>& refs,
                                                               const objectEditAction& action);

// The action's matrix widened to double, or none.
std::optional<PdfMatrix> actionMatrix(const objectEditAction& action);

}  // namespace tarvex::pageobjects
