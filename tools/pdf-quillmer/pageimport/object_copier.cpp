/*
 * Copies PDF values between documents by walking direct containers and handing indirect objects to
 * qpdf. copyValue picks the route by type, copyDict and copyArray call it back for their entries,
 * and copyRef is where recursion ends, since qpdf follows everything beneath a reference itself.
 * qpdf exceptions become error results at every level, so callers see a Result and not a throw.
 */
#include "pageimport/object_copier.hpp"

#include <exception>
#include <map>
#include <string>

#include <fmt/format.h>

#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {
namespace {

Error copyError(const std::exception& e) {
  return wrap("덧그림 객체를 옮기지 못했습니다", pdf::qpdfError(e));
}

}  // namespace

Result<QPDFObjectHandle> PdfObjectCopier::copyValue(QPDF& target, QPDF& source,
                                                    QPDFObjectHandle value) {
  try {
    if (value.isIndirect()) {
      // qpdf refuses to copy an object that already belongs to the target, so this test must come
      // before copyRef.
      if (value.getOwningQPDF() == &target) return value;
      // A reference to an object that does not exist reads as null (a PDF rule), so a damaged
      // corner of a resource tree does not sink the whole copy.
      if (value.isNull()) return QPDFObjectHandle::newNull();
      return copyRef(target, source, value);
    }
    switch (value.getTypeCode()) {
      case ::ot_null:
      case ::ot_boolean:
      case ::ot_integer:
      case ::ot_real:
      case ::ot_string:
      case ::ot_name:
        // A separate scalar, so later changes to one document's value do not reach the other.
        return value.shallowCopy();
      case ::ot_array:
        return copyArray(target, source, value);
      case ::ot_dictionary:
        return copyDict(target, source, value);
      case ::ot_stream:
        return copyStream(target, source, value);
      default:
        return fail(ErrorKind::failed, "덧그림 객체를 옮기지 못했습니다");
    }
  } catch (const std::exception& e) {
    return std::unexpected(copyError(e));
  }
}

Result<QPDFObjectHandle> PdfObjectCopier::copyRef(QPDF& target, QPDF& source,
                                                  QPDFObjectHandle ref) {
  try {
    // qpdf takes the source document from the object itself, so a reference from a third document
    // would otherwise be copied without notice.
    if (ref.getOwningQPDF() != &source)
      return fail(ErrorKind::failed, "덧그림 객체를 옮기지 못했습니다");
    const int number = ref.getObjectID();
    // Stricter than copyValue, which turns a dangling reference into null before getting here. An
    // object requested directly must exist, and the message gives its number.
    if (ref.isNull())
      return fail(ErrorKind::damaged, fmt::format("덧그림 객체 {}가 없습니다", number));
    QPDFObjectHandle copy = target.copyForeignObject(ref);
    if (copy.isNull()) return fail(ErrorKind::failed, "덧그림 객체 저장 실패");
    return copy;
  } catch (const std::exception& e) {
    return std::unexpected(copyError(e));
  }
}

Result<QPDFObjectHandle> PdfObjectCopier::copyDict(QPDF& target, QPDF& source,
                                                   QPDFObjectHandle dict) {
  // Going through the reference keeps a shared dictionary one object in the target instead of
  // expanding it inline at each use.
  if (dict.isIndirect()) return copyRef(target, source, dict);
  try {
    std::map<std::string, QPDFObjectHandle> items;
    for (const auto& [key, value] : dict.getDictAsMap()) {
      auto copied = copyValue(target, source, value);
      // The first failing entry abandons the whole dictionary; indirect objects copied before it
      // remain in the target.
      if (!copied) return copied;
      items.emplace(key, *copied);
    }
    return QPDFObjectHandle::newDictionary(items);
  } catch (const std::exception& e) {
    return std::unexpected(copyError(e));
  }
}

Result<QPDFObjectHandle> PdfObjectCopier::copyArray(QPDF& target, QPDF& source,
                                                    QPDFObjectHandle array) {
  if (array.isIndirect()) return copyRef(target, source, array);
  try {
    std::vector<QPDFObjectHandle> items;
    for (const QPDFObjectHandle& value : array.getArrayAsVector()) {
      auto copied = copyValue(target, source, value);
      if (!copied) return copied;
      items.push_back(*copied);
    }
    return QPDFObjectHandle::newArray(items);
  } catch (const std::exception& e) {
    return std::unexpected(copyError(e));
  }
}

Result<QPDFObjectHandle> PdfObjectCopier::copyStream(QPDF& target, QPDF& source,
                                                     QPDFObjectHandle stream) {
  // PDF streams are always indirect objects; qpdf's copy carries the raw bytes, the filter
  // list and its decode parameters unchanged.
  if (!stream.isStream()) return fail(ErrorKind::failed, "스트림 복사 실패");
  return copyRef(target, source, stream);
}

}  // namespace tarvex::pageimport
