// Lossless tokens of a content stream, for the print-preparation rewrites and the layer tools.
//
// A rewrite reads a stream as a flat list of tokens and writes back every token it leaves alone
// byte for byte: each token keeps the exact bytes it was read from, and the `raw` bytes of a
// list joined in order are always exactly the bytes tokenized, whatever they hold (unbalanced
// strings or brackets, NUL bytes, a cut inline image). Nothing here fails; damaged content still
// yields tokens that cover every byte.
//
// The page objects engine has a tokenizer of its own (pageobjects/content_stream_edit.hpp). It
// is strict (the first unreadable byte is an error, so a page it cannot segment is never edited
// as text), reads exponents and more whitespace bytes, and keeps byte offsets instead of bytes.
// A rewrite must instead read on through anything and give back what it did not understand
// untouched, so the two cannot be one; what they share is below them: the name reader, the
// number scanner and the byte classes of pageimport/content_scan.hpp, and `PdfMatrix`.
//
// Numbers written into rewritten content go through `pdfNumber(v, 4)` (base/number_text.hpp);
// a "cm" with matrix M turns the current matrix C into `M * C` (base/pdf_matrix.hpp).
//
// Thread rules: pure functions of their input, except `writeBackPrepStream`, which changes the
// document it is given; a document belongs to one task.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"

namespace tarvex::printprep {

// Token kinds.
inline constexpr char kTokSpace = ' ';  // whitespace, a comment, "<<", a lone "]", ">", ")", ...
inline constexpr char kTokString = 's';
inline constexpr char kTokName = '/';
inline constexpr char kTokArray = 'a';
inline constexpr char kTokNumber = 'n';
inline constexpr char kTokOperator = 'o';
inline constexpr char kTokBool = 'b';
inline constexpr char kTokInlineImage = 'r';  // "BI" through the end of its "EI"

struct pdfTokExtra;

// One token. Only the fields of its kind are set.
//
// A token is a view, not a copy: `raw` points into the content given to tokenizePrepContent, so
// that content must stay alive and unchanged as long as the tokens are used. A content bomb of
// millions of tokens then costs a few machine words per token. What a kind needs beyond its
// bytes (an array's elements, bytes that decoding changed) is held in `extra`, which copies share.
struct pdfTok {
  char kind = kTokSpace;
  double num = 0;        // a number's value; 1 for true, 0 for false
  std::string_view raw;  // the exact bytes read
  std::shared_ptr<const pdfTokExtra> extra;

  // An operator's word, "true" or "false", or a name decoded and without its slash.
  std::string_view word() const;
  // A string's decoded bytes.
  std::string_view data() const;
  // An array's elements, whitespace left out.
  std::span<const pdfTok> items() const;
};

struct pdfTokExtra {
  std::string decoded;  // a name or string whose decoded bytes are not its raw bytes
  std::vector<pdfTok> items;
};

// Arrays nested deeper than this keep their exact bytes but list no items: a stream of a
// million "[" must not cost a million recursions.
inline constexpr int kMaxPrepArrayNesting = 32;

// The tokens of `content`; their `raw` bytes joined are `content`. They view `content`, which
// must outlive them.
std::vector<pdfTok> tokenizePrepContent(std::string_view content);

// The values of the last `n` tokens that are not whitespace, in content order, when all of them
// are numbers; nullopt when fewer are there or another kind is among them.
std::optional<std::vector<double>> numsTail(std::span<const pdfTok> tokens, size_t n);

// The tokens' `raw` bytes joined, followed by one space when that is not empty.
std::string opsRaw(std::span<const pdfTok> tokens);

// The ASCII letters and "*", "'" and the double quote: the bytes of operator words. Digits are
// not, so "d0" is the operator "d" and the number 0.
bool isPDFWordByte(unsigned char c);

// Whether the content paints an inline image: outside comments, literal and hexadecimal strings
// ("<<" passed over as a pair), "BI" followed by whitespace, a delimiter or the end.
bool hasInlineImage(std::string_view content);

// An integer or real object (a reference is followed) as a finite float; nullopt otherwise.
// qpdf's handles resolve references through their own document, so no document is passed.
std::optional<double> pdfObjFloat(QPDFObjectHandle object);
// The array (a reference is followed) element by element; empty when it is no array or any
// element is not a number.
std::vector<double> pdfFloatArray(QPDFObjectHandle object);

inline constexpr std::string_view kMsgWriteBackFailed = "바꾼 내용을 쓰지 못했습니다";

// Replaces the stream object `ref` of `pdf` by `content`, stored without a filter, under a
// dictionary holding every entry of `streamDict` except the filter and length entries ("F",
// "DL", "Filter", "Length", "FFilter", "DecodeParms", "FDecodeParms"). Every reference to `ref`
// reaches the new content. A direct object (no object number) or a reference the document has
// no stream for fails with kMsgWriteBackFailed, the document unchanged; qpdf's own refusal is
// passed on as its error.
[[nodiscard]] Status writeBackPrepStream(QPDF& pdf, QPDFObjGen ref, QPDFObjectHandle streamDict,
                                         std::string_view content);

}  // namespace tarvex::printprep
