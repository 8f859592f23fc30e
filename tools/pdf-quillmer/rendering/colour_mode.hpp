// The colour mode of a page or a document, read from its structure alone: output intents, the
// colour spaces its resources name (through forms, patterns, shadings, images and annotation
// appearance dictionaries), the colour operators of its content and, only when all that names
// no colour family, the text of the file's first 12 MiB. Nothing is rendered.
//
// Flags are only ever set, never cleared, so the order of the walk never changes the answer. A
// visited set of object numbers (XObjects, ICC profiles) lives for one detection and is shared
// by the pages it inspects, so a form used on every page is walked once and a form that names
// itself is walked once; depth limits bound what the set cannot (direct objects).
//
// Thread rules: the pure functions may run anywhere. `detectPDFColorMode` holds previewMu for
// its whole run, because the parsed document belongs to the shared store; detections therefore
// run one at a time.
#pragma once

#include <set>
#include <string_view>

#include "base/error.hpp"
#include "core/answer_store.hpp"
#include "core/colour_mode_info.hpp"
#include "core/preview_context_store.hpp"

class QPDF;
class QPDFObjectHandle;

namespace tarvex::rendering {

inline constexpr int kMaxColourPages = 40;                 // pages a whole-document request reads
inline constexpr int kMaxResourceDepth = 8;                // resource dictionaries and XObjects
inline constexpr int kMaxColourSpaceDepth = 10;            // nested colour-space objects
inline constexpr size_t kRawScanBytes = size_t{12} << 20;  // the raw scan's prefix, 12 MiB

inline constexpr std::string_view kColourModeFailed = "색상모드 확인 실패";
inline constexpr std::string_view kPageOutOfRange = "페이지 번호가 범위를 벗어났습니다";
inline constexpr std::string_view kPageColourSpaceFailed = "%d페이지 색공간 확인 실패";

// colorFlags: what one detection has seen.
struct ColorFlags {
  bool rgb = false;
  bool cmyk = false;
  bool gray = false;
  bool outputIntent = false;
  bool anyFamily() const { return rgb || cmyk || gray; }
};

using VisitedObjects = std::set<int>;

// The classification table: mode, label and detail for the four flags.
ColorModeInfo classifyColorFlags(const ColorFlags& flags);

// True when `op` stands in `text` as a whole token: the byte before and the byte after each
// occurrence, where they exist, are white space (space, tab, CR, LF, FF).
bool hasPDFColorOp(std::string_view text, std::string_view op);

// Colour operators and colour-space names of decoded content.
void scanContentColorOps(std::string_view content, ColorFlags& flags);

// The raw scan's rules over `text` (a file's first bytes): unlike the content scan, an ICC
// profile without a recognised component count counts as CMYK, and "/OutputIntents" sets only
// the output-intent flag.
void scanRawColorText(std::string_view text, ColorFlags& flags);

// Bare colour-space names (without the slash: "DeviceRGB").
void markColorSpaceName(std::string_view name, ColorFlags& flags);

// The structure walkers over one parsed document. They never fail: what cannot be read adds
// nothing.
void inspectOutputIntents(QPDF& pdf, ColorFlags& flags);
void walkResourceDict(QPDFObjectHandle dict, ColorFlags& flags, VisitedObjects& visited, int depth);
void walkColorSpaceObject(QPDFObjectHandle object, ColorFlags& flags, VisitedObjects& visited,
                          int depth);
// One page (1-based): fails only when its page dictionary cannot be read.
[[nodiscard]] Status inspectPageColorSpaces(QPDF& pdf, int pageNo, ColorFlags& flags,
                                            VisitedObjects& visited);

// The uncached detection: `pageNo` 1 or more reads that page, 0 or less the document (its
// first 40 pages). `path` is trimmed. Takes previewMu of `store` for its whole run.
[[nodiscard]] Result<ColorModeInfo> detectPDFColorMode(PreviewContextStore& store,
                                                       std::string_view path, int pageNo);

// GetPDFColorMode over the colour-mode store: the path check on the untrimmed path, then the
// key "path#page" (page as requested) answered from the store while the file keeps the size and
// modification time the answer was read from; otherwise detected and stored by the store
// protocol. Errors are never stored.
[[nodiscard]] Result<ColorModeInfo> getPDFColorMode(AnswerStore<ColorModeInfo>& answers,
                                                    PreviewContextStore& documents,
                                                    std::string_view path, int pageNo);

}  // namespace tarvex::rendering
