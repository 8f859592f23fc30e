/*
 * Reads the optional-content setup of a saved PDF through qpdf and flattens it into strings that
 * tests can compare. The constructor stores the object ids of the /OCGs entries in file order, and
 * label() looks layers up in that list. Since configuration() and pageReferences() both name
 * layers through label(), a layer reads the same in both results.
 */
#include "testing/saved_layers.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include <fmt/format.h>

namespace tarvex::testing {
namespace {

bool isLayer(QPDFObjectHandle value) {
  return value.isDictionary() && value.getKey("/Type").isNameAndEquals("/OCG");
}

}  // namespace

SavedLayers::SavedLayers(const std::filesystem::path& path) {
  pdf_.processFile(path.c_str());
  QPDFObjectHandle ocgs = pdf_.getRoot().getKey("/OCProperties").getKey("/OCGs");
  // When /OCGs is not an array, listed_ stays empty and each label ends in "#-".
  for (int i = 0; ocgs.isArray() && i < ocgs.getArrayNItems(); ++i) {
    listed_.push_back(ocgs.getArrayItem(i).getObjGen());
  }
}

std::string SavedLayers::configuration() {
  QPDFObjectHandle ocp = pdf_.getRoot().getKey("/OCProperties");
  QPDFObjectHandle d = ocp.getKey("/D");
  std::string out = "OCGs " + list(ocp.getKey("/OCGs"));
  for (const char* key : {"/ON", "/OFF", "/Locked", "/Order"}) {
    // A missing key is left out, while a key with an empty array still prints its name, so the two
    // cases differ in the result.
    if (d.hasKey(key))
      out += fmt::format("; {} {}", std::string_view(key).substr(1), list(d.getKey(key)));
  }
  if (QPDFObjectHandle rb = d.getKey("/RBGroups"); rb.isArray()) out += "; RB " + list(rb);
  if (QPDFObjectHandle as = d.getKey("/AS"); as.isArray()) {
    out += "; AS";
    for (QPDFObjectHandle entry : as.aitems()) {
      out += " " + entry.getKey("/Event").getName().substr(1) + "[" + list(entry.getKey("/OCGs")) +
             "]";
    }
  }
  return out;
}

std::vector<std::string> SavedLayers::pageReferences() {
  std::vector<std::string> pages;
  for (QPDFObjectHandle page : pdf_.getAllPages()) {
    std::set<std::string> refs;
    // Guards against cycles and repeated visits. Only indirect objects have an id of their own,
    // and a cycle in a PDF has to pass through one.
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> stack{page};
    while (!stack.empty()) {
      QPDFObjectHandle node = stack.back();
      stack.pop_back();
      if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
      if (node.isStream()) node = node.getDict();
      if (node.isArray()) {
        for (QPDFObjectHandle item : node.aitems()) stack.push_back(item);
        continue;
      }
      if (!node.isDictionary()) continue;
      for (const std::string& key : node.getKeys()) {
        QPDFObjectHandle value = node.getKey(key);
        if (isLayer(value)) {
          // A /Properties entry /MC0 pointing at the first listed layer, named Cut, gives
          // "MC0=Cut#0". The set sorts the references and drops repeats within the page.
          refs.insert(key.substr(1) + "=" + label(value));
        } else if (key != "/Parent" && key != "/P" && key != "/Dest") {
          // The excluded keys can lead back to the page tree or to other pages, whose layers would
          // then be counted for this page.
          stack.push_back(value);
        }
      }
    }
    std::string text;
    for (const std::string& ref : refs) text += (text.empty() ? "" : " ") + ref;
    pages.push_back(text);
  }
  return pages;
}

std::string SavedLayers::label(QPDFObjectHandle layer) {
  auto it = std::find(listed_.begin(), listed_.end(), layer.getObjGen());
  const std::string place = it == listed_.end() ? "-" : std::to_string(it - listed_.begin());
  return layer.getKey("/Name").getUTF8Value() + "#" + place;
}

std::string SavedLayers::list(QPDFObjectHandle array) {
  std::string out;
  for (int i = 0; array.isArray() && i < array.getArrayNItems(); ++i) {
    QPDFObjectHandle item = array.getArrayItem(i);
    std::string text;
    // /Order may nest arrays and hold text labels, so [(Print) [a b]] becomes "(Print) [Cut#0
    // Fold#1]" when a and b are the first two listed layers, Cut and Fold.
    if (item.isArray()) {
      text = "[" + list(item) + "]";
    } else if (item.isString()) {
      text = "(" + item.getUTF8Value() + ")";
    } else {
      text = label(item);
    }
    out += (out.empty() ? "" : " ") + text;
  }
  return out;
}

}  // namespace tarvex::testing
