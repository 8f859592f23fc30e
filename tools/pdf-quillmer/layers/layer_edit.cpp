/*
 * Adds, renames and reorders the layers (optional content groups) of a PDF through qpdf, and
 * writes the changed document to a new file. The edits work on an open QPDF in memory and address
 * a layer by its object id. finishLayerEdit opens the source, runs one edit and either returns the
 * source path when nothing changed or passes the document to keepLayerResult. That writes a
 * temporary file, registers it with the sink and only then gives up ownership, so a failure before
 * that point leaves the file with its TempFile.
 */
#include "layers/layer_edit.hpp"

#include <set>
#include <utility>
#include <vector>

#include "base/trim_text.hpp"
#include "layers/layer_list.hpp"
#include "layers/layer_text.hpp"
#include "pageimport/layer_carry_blocks.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageimport/utf8_text.hpp"
#include "pdf/pdf_path_check.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::layers {
namespace {

// Code points of `text`, each byte that starts no valid UTF-8 sequence counted as one.
size_t codePointCount(std::string_view text) {
  size_t count = 0;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t len = 1;
    // The lead byte gives the expected length; a stray continuation byte (0x80 to 0xBF) falls
    // through as a length of 1.
    if (b >= 0xF0) {
      len = 4;
    } else if (b >= 0xE0) {
      len = 3;
    } else if (b >= 0xC0) {
      len = 2;
    }
    // A cut or invalid sequence advances by a single byte, so the bytes E2 82 alone count as two.
    // The length is never 0, which keeps the loop moving.
    if (len > 1 && (i + len > text.size() || !isValidUtf8(text.substr(i, len)))) len = 1;
    i += len;
    ++count;
  }
  return count;
}

QPDFObjectHandle newRefArray(QPDFObjectHandle ref) {
  QPDFObjectHandle array = QPDFObjectHandle::newArray();
  array.appendItem(ref);
  return array;
}

QPDFObjectHandle newLayerConfig(QPDFObjectHandle ref) {
  QPDFObjectHandle config = QPDFObjectHandle::newDictionary();
  config.replaceKey("/BaseState", QPDFObjectHandle::newName("/ON"));
  // Two separate arrays on purpose: qpdf handles share the object they point to, so with one array
  // under both keys a swap in /Order would reorder /ON as well.
  config.replaceKey("/ON", newRefArray(ref));
  config.replaceKey("/Order", newRefArray(ref));
  return config;
}

// Returns a direct dictionary. The caller has to make it indirect before listing it, because
// layers are referred to by object number. The name is taken as it is, so it must be cleaned
// first.
QPDFObjectHandle newVisibleOCG(std::string_view name) {
  QPDFObjectHandle view = QPDFObjectHandle::newDictionary();
  view.replaceKey("/ViewState", QPDFObjectHandle::newName("/ON"));
  QPDFObjectHandle print = QPDFObjectHandle::newDictionary();
  print.replaceKey("/PrintState", QPDFObjectHandle::newName("/ON"));
  QPDFObjectHandle usage = QPDFObjectHandle::newDictionary();
  usage.replaceKey("/View", view);
  usage.replaceKey("/Print", print);
  QPDFObjectHandle layer = QPDFObjectHandle::newDictionary();
  layer.replaceKey("/Type", QPDFObjectHandle::newName("/OCG"));
  layer.replaceKey("/Name", layerNameObject(name));
  layer.replaceKey("/Usage", usage);
  return layer;
}

// The ids of every layer reference anywhere in an /Order tree; each indirect array once.
void collectOrderLayerIDs(QPDFObjectHandle array, std::set<std::string>& ids,
                          std::set<QPDFObjGen>& walked) {
  if (!array.isArray()) return;
  // Stops an array that contains itself, directly or through others, from recursing without end.
  if (array.isIndirect() && !walked.insert(array.getObjGen()).second) return;
  for (QPDFObjectHandle item : array.getArrayAsVector()) {
    if (item.isArray()) {
      collectOrderLayerIDs(item, ids, walked);
    } else if (item.isIndirect()) {
      ids.insert(ocgLayerID(item.getObjGen()));
    }
  }
}

// /D /Order completed with every layer it does not name, at its top level; a new array of all
// layers when it is missing.
Status ensureLayerOrder(QPDF& doc, const ViewLayers& read) {
  QPDFObjectHandle config = read.config;
  QPDFObjectHandle order = config.getKey("/Order");
  // A missing /Order would leave reorderPDFLayer nothing to swap, so the list is built in the
  // order the layers were read.
  if (order.isNull()) {
    QPDFObjectHandle all = QPDFObjectHandle::newArray();
    for (const ViewLayer& layer : read.layers) all.appendItem(doc.getObject(layer.ref));
    config.replaceKey("/Order", all);
    return ok();
  }
  std::set<std::string> named;
  std::set<QPDFObjGen> walked;
  collectOrderLayerIDs(order, named, walked);
  for (const ViewLayer& layer : read.layers) {
    if (named.contains(ocgLayerID(layer.ref))) continue;
    // Layers A, B, C with /Order [A [B]] become [A [B] C]. appendOCGRef may replace a direct array
    // by a longer copy, so `order` can be out of date after this.
    if (Status appended = appendOCGRef(doc, config, "/Order", layer.ref); !appended) {
      return appended;
    }
  }
  return ok();
}

// Depth first: a nested array is searched as it is met; the layer references of this array are
// its slots. Swaps the first slot naming `id` with its neighbour `delta` places away when this
// array has one.
bool swapLayerSibling(QPDFObjectHandle array, const std::string& id, int delta,
                      std::set<QPDFObjGen>& walked) {
  if (array.isIndirect() && !walked.insert(array.getObjGen()).second) return false;
  // `index` is the place in the array itself, which differs from the slot number when labels or
  // nested arrays lie between: in [label A B], A is slot 0 at index 1.
  struct Slot {
    int index;
    std::string id;
  };
  std::vector<Slot> slots;
  std::vector<QPDFObjectHandle> items = array.getArrayAsVector();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].isArray()) {
      if (swapLayerSibling(items[i], id, delta, walked)) return true;
    } else if (items[i].isIndirect()) {
      slots.push_back({static_cast<int>(i), ocgLayerID(items[i].getObjGen())});
    }
  }
  for (size_t k = 0; k < slots.size(); ++k) {
    if (slots[k].id != id) continue;
    const auto other = static_cast<ptrdiff_t>(k) + delta;
    // The first or last layer of its array has no neighbour on that side. This is no error: it
    // reports no change here, and a caller further up goes on searching.
    if (other < 0 || other >= static_cast<ptrdiff_t>(slots.size())) return false;
    const int a = slots[k].index;
    const int b = slots[static_cast<size_t>(other)].index;
    // `items` was copied before the swap, so the second write still finds the old entry of the
    // first slot.
    array.setArrayItem(a, items[static_cast<size_t>(b)]);
    array.setArrayItem(b, items[static_cast<size_t>(a)]);
    return true;
  }
  return false;
}

// The pointer leads into `read.layers`, so `read` must outlive it. Null when no layer has the id;
// blanks around the id are ignored.
const ViewLayer* layerById(const ViewLayers& read, std::string_view id) {
  const std::string wanted(trimWhiteSpace(id));
  for (const ViewLayer& layer : read.layers) {
    if (ocgLayerID(layer.ref) == wanted) return &layer;
  }
  return nullptr;
}

}  // namespace

Result<std::string> cleanLayerName(std::string_view name) {
  const std::string_view trimmed = trimWhiteSpace(name);
  if (trimmed.empty()) return fail(ErrorKind::invalidArgument, kEmptyLayerName);
  // Counted in code points after trimming, so a Korean syllable of three bytes uses up one place
  // and outer blanks use none.
  if (codePointCount(trimmed) > kMaxLayerNameCodePoints) {
    return fail(ErrorKind::invalidArgument, kLayerNameTooLong);
  }
  return std::string(trimmed);
}

QPDFObjectHandle layerNameObject(std::string_view name) {
  // The bytes FE FF mark a PDF text string as UTF-16 with the high byte first, which is the order
  // `unit` appends in: A becomes 00 41.
  std::string bytes = "\xFE\xFF";
  const auto unit = [&bytes](char32_t u) {
    bytes += static_cast<char>((u >> 8) & 0xFF);
    bytes += static_cast<char>(u & 0xFF);
  };
  for (char32_t cp : pageimport::decodeUtf8(name)) {
    if (cp >= 0x10000) {
      // Code points above U+FFFF need a surrogate pair. U+1F600 leaves v = 0xF600, whose upper
      // bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
      const char32_t v = cp - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return QPDFObjectHandle::newString(bytes);
}

// Shared by /OCGs, /Order and /ON. It doesn't look for duplicates, so callers must know that `ref`
// isn't listed yet.
Status appendOCGRef(QPDF& doc, QPDFObjectHandle dict, const std::string& key, QPDFObjGen ref) {
  if (!dict.isDictionary()) return fail(ErrorKind::damaged, kLayerListNotWritten);
  QPDFObjectHandle item = doc.getObject(ref);
  QPDFObjectHandle entry = dict.getKey(key);
  // A missing key reads as a direct null and gets a fresh array. A reference that leads to null is
  // indirect, falls through to the array test and is refused.
  if (entry.isNull() && !entry.isIndirect()) {
    dict.replaceKey(key, newRefArray(item));
    return ok();
  }
  // An indirect array grows in place, so whatever else points at it sees the new entry and the
  // entry keeps its object number. Anything but an array is refused: qpdf would ignore the
  // append with a warning and the edit would report a layer it never listed.
  if (!entry.isArray()) return fail(ErrorKind::damaged, kNotALayerList);
  if (entry.isIndirect()) {
    entry.appendItem(item);
  } else {
    QPDFObjectHandle copy = entry.shallowCopy();
    copy.appendItem(item);
    dict.replaceKey(key, copy);
  }
  return ok();
}

// The layer has to be listed in /OCGs and in the default configuration /D, and either may be
// missing. A failure part-way leaves the earlier changes in `doc`, so after an error the document
// must not be written; finishLayerEdit returns without writing in that case.
Result<QPDFObjGen> addPDFLayer(QPDF& doc, std::string_view name) {
  auto clean = cleanLayerName(name);
  if (!clean) return std::unexpected(clean.error());
  QPDFObjectHandle root = doc.getTrailer().getKey("/Root");
  if (!root.isDictionary()) return fail(ErrorKind::damaged, kNoCatalog);
  QPDFObjectHandle layer;
  try {
    layer = doc.makeIndirectObject(newVisibleOCG(*clean));
  } catch (const std::exception& e) {
    // Keeps the kind of the qpdf error but replaces its message.
    return fail(pdf::qpdfError(e).kind, kLayerNotCreated);
  }
  const QPDFObjGen ref = layer.getObjGen();
  QPDFObjectHandle properties = pageimport::optionalContentDict(doc);
  if (properties.isDictionary()) {
    if (Status s = appendOCGRef(doc, properties, "/OCGs", ref); !s)
      return std::unexpected(s.error());
    QPDFObjectHandle config = properties.getKey("/D");
    if (config.isNull() && !config.isIndirect()) {
      // The new configuration names just this layer; its /BaseState of /ON keeps the older layers
      // visible.
      properties.replaceKey("/D", newLayerConfig(layer));
    } else {
      if (!config.isDictionary()) return fail(ErrorKind::damaged, kLayerConfigUnreadable);
      if (Status s = appendOCGRef(doc, config, "/Order", ref); !s)
        return std::unexpected(s.error());
      // Listing the layer under /ON makes it visible even where the document's /BaseState is /OFF.
      if (Status s = appendOCGRef(doc, config, "/ON", ref); !s) return std::unexpected(s.error());
    }
  } else {
    // Reached both when /OCProperties is missing and when it isn't a dictionary; the latter is
    // replaced.
    QPDFObjectHandle fresh = QPDFObjectHandle::newDictionary();
    fresh.replaceKey("/OCGs", newRefArray(layer));
    fresh.replaceKey("/D", newLayerConfig(layer));
    root.replaceKey("/OCProperties", fresh);
  }
  pageimport::ensureOptionalContentVersion(doc);
  return ref;
}

// Stored names are trimmed but `name` is compared as given, so pass one from cleanLayerName. With
// duplicate names the first layer read wins.
std::optional<QPDFObjGen> layerByName(QPDF& doc, std::string_view name) {
  for (const ViewLayer& layer : readViewLayers(doc).layers) {
    if (trimWhiteSpace(layer.name) == name) return layer.ref;
  }
  return std::nullopt;
}

Result<bool> renamePDFLayer(QPDF& doc, std::string_view id, std::string_view name) {
  auto clean = cleanLayerName(name);
  if (!clean) return std::unexpected(clean.error());
  const ViewLayers read = readViewLayers(doc);
  if (!read.found) return fail(ErrorKind::notFound, kNoLayers);
  const ViewLayer* layer = layerById(read, id);
  if (layer == nullptr) return fail(ErrorKind::notFound, kLayerNotFound);
  // False tells finishLayerEdit that no new file is needed.
  if (layer->name == *clean) return false;
  QPDFObjectHandle dict = doc.getObject(layer->ref);
  if (!dict.isDictionary()) return fail(ErrorKind::notFound, kLayerNotFound);
  // Only the name inside the layer's own dictionary changes; its object number, and with it the id
  // and the references to it, stays the same.
  dict.replaceKey("/Name", layerNameObject(*clean));
  return true;
}

Result<bool> reorderPDFLayer(QPDF& doc, std::string_view id, int delta) {
  if (delta != -1 && delta != 1) return fail(ErrorKind::invalidArgument, kReorderFailed);
  ViewLayers read = readViewLayers(doc);
  if (!read.found || !read.config.isDictionary()) return fail(ErrorKind::notFound, kNoLayers);
  const ViewLayer* layer = layerById(read, id);
  if (layer == nullptr) return fail(ErrorKind::notFound, kLayerNotFound);
  // Must come before the swap: a layer that /Order doesn't name has no slot to move.
  if (Status completed = ensureLayerOrder(doc, read); !completed) {
    return std::unexpected(completed.error());
  }
  // Fetched again because completing the list may have put a new array under /Order.
  QPDFObjectHandle order = read.config.getKey("/Order");
  if (!order.isArray() || order.getArrayNItems() == 0)
    return fail(ErrorKind::damaged, kOrderUnreadable);
  std::set<QPDFObjGen> walked;
  // False when the layer has no neighbour in that direction. finishLayerEdit then writes nothing,
  // so an /Order completed above is dropped with the document.
  return swapLayerSibling(order, ocgLayerID(layer->ref), delta, walked);
}

Result<TempFile> writeLayerContextFile(QPDF& doc, const LayerResultSink& sink) {
  auto path = createUniqueFile(kLayerFilePrefix, ".pdf");
  if (!path) return std::unexpected(path.error());
  // Owns the path from here on, so the returns below on a failed write or seam don't leave it
  // without an owner.
  TempFile file(std::move(*path));
  pdf::WriteOptions options;
  // A classic cross-reference table, no object streams: what the page writer's importer reads.
  options.forImporter = true;
  options.minimumVersion = pageimport::catalogVersion(doc);
  if (Status written = pdf::writePdf(doc, file.path(), options); !written) {
    return std::unexpected(written.error());
  }
  if (sink.afterWrite) {
    if (Status seam = sink.afterWrite(file.path()); !seam) return std::unexpected(seam.error());
  }
  return file;
}

Result<std::string> keepLayerResult(QPDF& doc, const LayerResultSink& sink) {
  auto file = writeLayerContextFile(doc, sink);
  if (!file) return std::unexpected(file.error());
  // Copied while the TempFile still holds the path, for use after the release.
  const std::string path = file->path().string();
  if (!sink.trackResult) return fail(ErrorKind::internal, "작업 파일을 등록할 수 없습니다");
  if (Status tracked = sink.trackResult(path); !tracked) return std::unexpected(tracked.error());
  // Released only once the sink has accepted the path; doing it earlier would leave a file that
  // nobody owns if registration failed.
  file->release();
  return path;
}

Result<std::string> finishLayerEdit(std::string_view path, const LayerEdit& edit,
                                    const LayerResultSink& sink) {
  const std::string trimmed(trimWhiteSpace(path));
  if (Status valid = pdf::validatePDFPath(trimmed); !valid) return std::unexpected(valid.error());
  // Positioned reads through a small block cache: a walk over every page costs no seek each.
  auto opened = pdf::openPdfBlockRead(trimmed);
  if (!opened) return std::unexpected(opened.error());
  // qpdf reads objects when they are first needed, so a damaged file can throw during the edit or
  // as late as the write. `opened` therefore has to stay alive until the result is written.
  try {
    auto changed = edit(*opened->pdf);
    if (!changed) return std::unexpected(changed.error());
    // An edit without effect gives back the trimmed source path, so a caller can't assume that the
    // returned file is new or registered with the sink.
    if (!*changed) return trimmed;
    return keepLayerResult(*opened->pdf, sink);
  } catch (const std::exception& e) {
    return std::unexpected(pdf::qpdfError(e));
  }
}

// Follows the same steps as finishLayerEdit but opens the file for a page walk and checks the path
// merely for being empty. Requests that change nothing return the source path.
Result<std::string> writePDFLayerVisibility(std::string_view path,
                                            const std::vector<PDFLayerVisibility>& requests,
                                            const LayerResultSink& sink) {
  const std::string trimmed(trimWhiteSpace(path));
  if (trimmed.empty()) return fail(ErrorKind::invalidArgument, kNoPdfFile);
  auto opened = pdf::openPdfForPageWalk(trimmed);
  if (!opened) return std::unexpected(opened.error());
  try {
    auto changed = applyPDFLayerVisibility(*opened->pdf, requests);
    if (!changed) return std::unexpected(changed.error());
    if (!*changed) return trimmed;
    return keepLayerResult(*opened->pdf, sink);
  } catch (const std::exception& e) {
    return std::unexpected(pdf::qpdfError(e));
  }
}

}  // namespace tarvex::layers
