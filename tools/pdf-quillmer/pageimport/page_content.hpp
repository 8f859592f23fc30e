// Reading, extending and replacing a page's content streams at object level.
//
// A page's /Contents is a stream, an array of streams, or absent; PDF joins the parts as if they
// were one stream split at token boundaries, so every reader here joins them with a line feed.
// Streams are decoded through the bounded decoder so a hostile filter chain cannot exhaust
// memory. Writers add a new stream in front of or after the existing ones and never touch the
// bytes already there, or replace the whole content by one new stream. Thread rules: a QPDF
// document belongs to one task.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {

// The page's content decoded and joined in order; nullopt when the page has no content.
[[nodiscard]] Result<std::optional<std::string>> readPageContent(
    QPDFObjectHandle page, size_t limit = pdf::kMaxDecodedStreamBytes);

// A direct copy of the content array `contents` (resolved when it is a reference).
[[nodiscard]] Result<QPDFObjectHandle> derefContentArray(QPDFObjectHandle contents);

// Adds `bytes` as a new content stream before / after the page's existing content.
[[nodiscard]] Status prependPageContentStream(QPDF& pdf, QPDFObjectHandle page,
                                              std::string_view bytes);
[[nodiscard]] Status appendPageContentStream(QPDF& pdf, QPDFObjectHandle page,
                                             std::string_view bytes);

// Replaces the page's whole content by one new Flate-encoded stream holding `bytes`, whatever
// /Contents held before (a stream, an array, a reference to an array), and drops /Thumb, whose
// picture no longer shows the page. Nothing else of the page changes; the old streams stay in
// the document, unreferenced, until it is written. Errors: the encoding's or qpdf's own text.
[[nodiscard]] Status setPageContentStream(QPDF& pdf, QPDFObjectHandle page, std::string_view bytes);

// Makes every page's indirect /Contents array a direct array (the importer reads only direct
// ones). Returns how many pages changed; the count is only informative.
[[nodiscard]] Result<int> normalizeJoinIndirectContents(QPDF& pdf);

}  // namespace tarvex::pageimport
