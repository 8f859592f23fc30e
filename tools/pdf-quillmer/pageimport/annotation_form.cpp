/*
 * Keeps the form's field tree in step with widgets that are added or removed. Registration climbs
 * from each copied widget to the top of its /Parent chain and lists that object in /Fields,
 * creating /AcroForm and /Fields only when a copied widget needs them. Removal works upwards too:
 * it takes the widget out of its parent's /Kids and goes on to the parent only when that list is
 * left empty.
 */
#include "pageimport/annotation_form.hpp"

#include <set>

namespace tarvex::pageimport {
namespace {

constexpr int kMaxFieldDepth = 64;

// `arr` without the entries that are `og`.
QPDFObjectHandle withoutEntry(QPDFObjectHandle arr, QPDFObjGen og) {
  QPDFObjectHandle out = QPDFObjectHandle::newArray();
  if (!arr.isArray()) return out;
  for (auto item : arr.getArrayAsVector()) {
    if (item.isIndirect() && item.getObjGen() == og) continue;
    out.appendItem(item);
  }
  return out;
}

// Takes `node` out of its parent's /Kids, or out of /Fields when it has no parent; climbs while
// a parent is left without kids.
void detachField(QPDFObjectHandle fields, QPDFObjectHandle form, QPDFObjectHandle node) {
  std::set<QPDFObjGen> visited;
  // With two widgets under one top field, removing the first leaves a kid and stops there;
  // removing the second empties /Kids, and the next pass takes the field itself out of /Fields.
  for (int depth = 0; depth < kMaxFieldDepth && node.isIndirect(); ++depth) {
    if (!visited.insert(node.getObjGen()).second) return;
    QPDFObjectHandle parent = node.getKey("/Parent");
    if (!parent.isDictionary()) {
      if (fields.isArray()) form.replaceKey("/Fields", withoutEntry(fields, node.getObjGen()));
      return;
    }
    QPDFObjectHandle kids = withoutEntry(parent.getKey("/Kids"), node.getObjGen());
    parent.replaceKey("/Kids", kids);
    if (kids.getArrayNItems() > 0) return;
    node = parent;
  }
}

}  // namespace

bool isWidget(QPDFObjectHandle annot) {
  return annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Widget");
}

QPDFObjectHandle fieldRoot(QPDFObjectHandle widget) {
  std::set<QPDFObjGen> visited;
  QPDFObjectHandle node = widget;
  for (int depth = 0; depth < kMaxFieldDepth; ++depth) {
    if (node.isIndirect() && !visited.insert(node.getObjGen()).second) break;
    QPDFObjectHandle parent = node.getKey("/Parent");
    // A direct parent cannot be listed by reference, so the climb stops below it.
    if (!parent.isDictionary() || !parent.isIndirect()) break;
    node = parent;
  }
  return node;
}

Status registerCopiedWidgets(
    QPDF& doc, const std::vector<QPDFObjectHandle>& annots, QPDFObjectHandle sourceForm,
    const std::function<Result<QPDFObjectHandle>(QPDFObjectHandle)>& cloneValue) {
  std::vector<QPDFObjectHandle> roots;
  for (auto annot : annots) {
    if (!isWidget(annot)) continue;
    QPDFObjectHandle root = fieldRoot(annot);
    if (root.isIndirect()) roots.push_back(root);
  }
  if (roots.empty()) return ok();
  QPDFObjectHandle catalog = doc.getRoot();
  QPDFObjectHandle form = catalog.getKey("/AcroForm");
  if (!form.isDictionary()) {
    form = doc.makeIndirectObject(QPDFObjectHandle::newDictionary());
    catalog.replaceKey("/AcroForm", form);
  }
  QPDFObjectHandle fields = form.getKey("/Fields");
  if (!fields.isArray()) {
    fields = QPDFObjectHandle::newArray();
    form.replaceKey("/Fields", fields);
    fields = form.getKey("/Fields");
  }
  std::set<QPDFObjGen> listed;
  for (auto item : fields.getArrayAsVector()) {
    if (item.isIndirect()) listed.insert(item.getObjGen());
  }
  for (auto root : roots) {
    // Several widgets of one field share a root; it is added once, and not at all when already
    // listed.
    if (listed.insert(root.getObjGen()).second) fields.appendItem(root);
  }
  if (sourceForm.isDictionary() && cloneValue) {
    for (const char* key : {"/DA", "/DR", "/Q", "/NeedAppearances"}) {
      if (form.hasKey(key) || !sourceForm.hasKey(key)) continue;
      auto value = cloneValue(sourceForm.getKey(key));
      // On a failed clone the fields listed above stay registered.
      if (!value) return std::unexpected(value.error());
      form.replaceKey(key, *value);
    }
  }
  return ok();
}

void unregisterWidgets(QPDF& doc, const std::vector<QPDFObjectHandle>& removed) {
  QPDFObjectHandle form = doc.getRoot().getKey("/AcroForm");
  if (!form.isDictionary()) return;
  for (auto widget : removed) {
    if (!isWidget(widget)) continue;
    // /Fields is read anew for each widget, because detachField replaces the array; an older
    // handle would bring back fields already taken out.
    detachField(form.getKey("/Fields"), form, widget);
  }
}

}  // namespace tarvex::pageimport
