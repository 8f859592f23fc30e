/*
 * Adds optional-content layers, per-page /Properties and annotations to a qpdf document whose
 * pages are already in place. The layers are made first, as indirect objects in spec order, and
 * that vector then serves as the lookup table for catalog lists, /Properties entries and the /L<n>
 * placeholders in parsed PDF text. Annotations follow page by page, since they may point at layers
 * and at other pages. A bad layer or page index ends in an exception, not in a broken reference.
 */
#include "testing/pdf_fixture_marks.hpp"

#include <stdexcept>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "base/number_text.hpp"

namespace tarvex::testing {
namespace {

// Parsing gets no QPDF to resolve against, so the text cannot hold references such as 5 0 R.
// Layers are therefore written as placeholder names and swapped in afterwards by withLayerRefs.
QPDFObjectHandle parseText(const std::string& text) {
  return QPDFObjectHandle::parse(text, "fixture text");
}

// Replaces the names /L<n> inside `obj` by the references of layer n.
QPDFObjectHandle withLayerRefs(QPDFObjectHandle obj, const std::vector<QPDFObjectHandle>& layers) {
  if (obj.isName()) {
    const std::string name = obj.getName();
    // getName includes the slash, so the digits start at position 2: /L12 gives index 12, while
    // /L, /Locked and /Lab stay ordinary names.
    if (name.size() > 2 && name[1] == 'L' &&
        name.find_first_not_of("0123456789", 2) == std::string::npos) {
      const size_t index = std::stoul(name.substr(2));
      if (index >= layers.size()) throw std::runtime_error("fixture names a missing layer " + name);
      // The handle is indirect, so it is written as a reference, and the recursion does not
      // descend into the layer's own dictionary.
      return layers[index];
    }
    return obj;
  }
  // Containers are rebuilt instead of edited, so the parsed input keeps its placeholders.
  if (obj.isArray()) {
    QPDFObjectHandle out = QPDFObjectHandle::newArray();
    for (const auto& item : obj.getArrayAsVector()) out.appendItem(withLayerRefs(item, layers));
    return out;
  }
  if (obj.isDictionary()) {
    QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
    // Only values are replaced; a key that looks like /L0 stays a key.
    for (const auto& key : obj.getKeys())
      out.replaceKey(key, withLayerRefs(obj.getKey(key), layers));
    return out;
  }
  return obj;
}

// Keeps the order and duplicates of `indexes`. A negative index turns into a huge size_t, so at()
// throws for it just as for one past the end.
QPDFObjectHandle layerList(const std::vector<int>& indexes,
                           const std::vector<QPDFObjectHandle>& layers) {
  QPDFObjectHandle arr = QPDFObjectHandle::newArray();
  for (int i : indexes) arr.appendItem(layers.at(static_cast<size_t>(i)));
  return arr;
}

std::vector<QPDFObjectHandle> addLayers(QPDF& pdf, const FixtureLayers& spec) {
  std::vector<QPDFObjectHandle> layers;
  for (const FixtureLayer& layer : spec.layers) {
    // The caller's entries are parsed first; /Type and /Name are set afterwards and win over the
    // same keys in the text.
    QPDFObjectHandle dict = parseText("<< " + layer.extraEntries + " >>");
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/OCG"));
    dict.replaceKey("/Name", QPDFObjectHandle::newUnicodeString(layer.name));
    layers.push_back(pdf.makeIndirectObject(dict));
  }
  // Without the catalog entry a layer reaches the file only if a page or annotation refers to it,
  // because the writer follows references from the trailer.
  if (!spec.writeCatalog) return layers;
  QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
  if (!spec.baseState.empty())
    d.replaceKey("/BaseState", QPDFObjectHandle::newName("/" + spec.baseState));
  if (!spec.on.empty()) d.replaceKey("/ON", layerList(spec.on, layers));
  if (!spec.off.empty()) d.replaceKey("/OFF", layerList(spec.off, layers));
  if (!spec.locked.empty()) d.replaceKey("/Locked", layerList(spec.locked, layers));
  if (!spec.rbGroups.empty()) {
    QPDFObjectHandle groups = QPDFObjectHandle::newArray();
    for (const auto& group : spec.rbGroups) groups.appendItem(layerList(group, layers));
    d.replaceKey("/RBGroups", groups);
  }
  if (!spec.order.empty()) {
    // The array has to be indirect for the cycle below: appended to itself it is written as a
    // reference, whereas a direct array holding itself would have no finite text.
    QPDFObjectHandle order = pdf.makeIndirectObject(withLayerRefs(parseText(spec.order), layers));
    if (spec.orderCycle) order.appendItem(order);
    d.replaceKey("/Order", order);
  }
  if (!spec.autoStates.empty())
    d.replaceKey("/AS", withLayerRefs(parseText(spec.autoStates), layers));
  if (!spec.intent.empty()) d.replaceKey("/Intent", QPDFObjectHandle::newName("/" + spec.intent));
  QPDFObjectHandle ocp = QPDFObjectHandle::newDictionary();
  // /OCGs lists all layers, whatever /ON, /OFF or /Order mention.
  QPDFObjectHandle all = QPDFObjectHandle::newArray();
  for (const auto& layer : layers) all.appendItem(layer);
  ocp.replaceKey("/OCGs", all);
  ocp.replaceKey("/D", d);
  pdf.getRoot().replaceKey("/OCProperties", ocp);
  return layers;
}

QPDFObjectHandle rectOf(const Box& b) {
  return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
      QPDFObjectHandle::newReal(pdfNumber(b.llx)), QPDFObjectHandle::newReal(pdfNumber(b.lly)),
      QPDFObjectHandle::newReal(pdfNumber(b.urx)), QPDFObjectHandle::newReal(pdfNumber(b.ury))});
}

// Finds or creates the form, so the first field sets it up and later ones join it. The returned
// handle shares the array inside the document; appending to it changes /Fields directly.
QPDFObjectHandle acroFormFields(QPDF& pdf) {
  QPDFObjectHandle root = pdf.getRoot();
  QPDFObjectHandle form = root.getKey("/AcroForm");
  if (!form.isDictionary()) {
    form = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    form.replaceKey("/Fields", QPDFObjectHandle::newArray());
    form.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 10 Tf 0 g"));
    root.replaceKey("/AcroForm", form);
  }
  return form.getKey("/Fields");
}

void addAnnotations(QPDF& pdf, QPDFObjectHandle page, const std::vector<QPDFObjectHandle>& allPages,
                    const std::vector<QPDFObjectHandle>& layers, const FixturePage& spec) {
  QPDFObjectHandle annots = QPDFObjectHandle::newArray();
  for (const FixtureAnnotation& a : spec.annotations) {
    QPDFObjectHandle dict = withLayerRefs(parseText(a.dict), layers);
    // Set after parsing, so these override a /Type or /P given in the text.
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    dict.replaceKey("/P", page);
    if (!a.appearance.empty()) {
      QPDFObjectHandle form = QPDFObjectHandle::newStream(&pdf, a.appearance);
      QPDFObjectHandle fd = form.getDict();
      fd.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      fd.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
      fd.replaceKey("/BBox", rectOf(a.appearanceBBox));
      QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
      ap.replaceKey("/N", form);
      dict.replaceKey("/AP", ap);
    }
    if (a.destPage) {
      // An array destination needs the page object itself, hence the full page list; a page index
      // past the end throws.
      dict.replaceKey("/Dest", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                   allPages.at(*a.destPage), QPDFObjectHandle::newName("/Fit")}));
    }
    if (!a.fieldName.empty()) {
      dict.replaceKey("/FT", QPDFObjectHandle::newName("/Tx"));
      dict.replaceKey("/T", QPDFObjectHandle::newString(a.fieldName));
    }
    // A direct annotation has no object number, so neither /Fields nor a popup's /Parent could
    // refer to it. Both steps below are skipped, though /FT and /T are already in its dictionary.
    if (a.direct) {
      annots.appendItem(dict);
      continue;
    }
    QPDFObjectHandle annot = pdf.makeIndirectObject(dict);
    annots.appendItem(annot);
    // One dictionary serves as both field and widget, so the same reference stands in /Annots and
    // in /Fields.
    if (!a.fieldName.empty()) acroFormFields(pdf).appendItem(annot);
    if (a.withPopup) {
      QPDFObjectHandle popup = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
      popup.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
      popup.replaceKey("/Subtype", QPDFObjectHandle::newName("/Popup"));
      popup.replaceKey("/Parent", annot);
      popup.replaceKey("/P", page);
      QPDFObjectHandle rect = annot.getKey("/Rect");
      // The popup gets its own copy of the rectangle, so changing one later does not move the
      // other; without a /Rect it falls back to [0 0 10 10].
      popup.replaceKey("/Rect", rect.isArray() ? rect.shallowCopy() : rectOf({0, 0, 10, 10}));
      annot.replaceKey("/Popup", popup);
      annots.appendItem(popup);
    }
  }
  // A page without annotations gets no /Annots key, not an empty array.
  if (annots.getArrayNItems() > 0) page.replaceKey("/Annots", annots);
}

}  // namespace

void addFixtureMarks(QPDF& pdf, const std::vector<FixturePage>& pages,
                     const FixtureOptions& options) {
  // Stays empty when the options have no layers; a page that still names layer 0 then throws.
  std::vector<QPDFObjectHandle> layers;
  if (options.layers) layers = addLayers(pdf, *options.layers);
  const std::vector<QPDFObjectHandle> allPages = pdf.getAllPages();
  // Description i belongs to page i, so the pages must have been added in the same order. The loop
  // ends with the shorter list.
  for (size_t i = 0; i < pages.size() && i < allPages.size(); ++i) {
    QPDFObjectHandle page = allPages[i];
    if (!pages[i].layerProperties.empty()) {
      QPDFObjectHandle properties = QPDFObjectHandle::newDictionary();
      for (const auto& [name, index] : pages[i].layerProperties) {
        // The pair {"MC0", 1} makes /MC0 a reference to layer 1, the name a content stream uses in
        // /OC /MC0 BDC.
        properties.replaceKey("/" + name, layers.at(static_cast<size_t>(index)));
      }
      // Edits the page's existing dictionary, so /Resources must have been filled in before this
      // runs.
      page.getKey("/Resources").replaceKey("/Properties", properties);
    }
    addAnnotations(pdf, page, allPages, layers, pages[i]);
  }
}

}  // namespace tarvex::testing
