// Deep copies of objects from one parsed PDF into another.
//
// Indirect objects go through qpdf's foreign-object copy: each source object is copied at most
// once per target document (shared structure stays shared, cycles end at the object being
// copied), stream data is carried raw and read lazily when the target is written, and links to
// source pages turn into nulls instead of pulling the source's page tree along. The source's
// input (file or in-memory buffer) must therefore stay alive until the target is written.
// Thread rules: source and target each belong to the calling task.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"

namespace tarvex::pageimport {

class PdfObjectCopier {
 public:
  // Any value: scalars as they are, containers copied element by element, references and
  // streams through copyRef. A value already in `target` is returned unchanged.
  [[nodiscard]] Result<QPDFObjectHandle> copyValue(QPDF& target, QPDF& source,
                                                   QPDFObjectHandle value);
  [[nodiscard]] Result<QPDFObjectHandle> copyRef(QPDF& target, QPDF& source, QPDFObjectHandle ref);
  [[nodiscard]] Result<QPDFObjectHandle> copyDict(QPDF& target, QPDF& source,
                                                  QPDFObjectHandle dict);
  [[nodiscard]] Result<QPDFObjectHandle> copyArray(QPDF& target, QPDF& source,
                                                   QPDFObjectHandle array);
  [[nodiscard]] Result<QPDFObjectHandle> copyStream(QPDF& target, QPDF& source,
                                                    QPDFObjectHandle stream);
};

}  // namespace tarvex::pageimport
