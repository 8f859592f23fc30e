/*
 * Writes named destinations and the outline tree into a document whose pages exist. Destinations
 * go either into the catalog's /Dests dictionary or into a /Names tree, and outline items refer to
 * them in the matching form. Items are built depth first; each parent links its finished kids and
 * adds up their counts, and addFixtureOutline does the same for the top level.
 */
#include "testing/pdf_fixture_outline.hpp"

#include <vector>

#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace tarvex::testing {
namespace {

using OH = QPDFObjectHandle;

OH fitDestination(const std::vector<QPDFPageObjectHelper>& pages, size_t page) {
  return OH::newArray(std::vector<OH>{pages.at(page).getObjectHandle(), OH::newName("/Fit")});
}

struct Built {
  OH dict;
  int visible = 0;  // descendants shown while open
  bool open = true;
};

// Returns the item without /Parent, /Prev and /Next, which the caller sets once all siblings
// exist. The recursion ends at items without kids.
Built buildItem(QPDF& pdf, const std::vector<QPDFPageObjectHelper>& pages,
                const FixtureOutline& spec, bool destsInCatalog) {
  Built built;
  built.open = spec.open;
  built.dict = pdf.makeIndirectObject(OH::newDictionary());
  built.dict.replaceKey("/Title", OH::newUnicodeString(spec.title));
  if (spec.namedDest.empty()) {
    built.dict.replaceKey("/Dest", fitDestination(pages, spec.page));
  } else {
    // The type must match the place of lookup: keys of the catalog's /Dests are names, keys of the
    // name tree are strings.
    built.dict.replaceKey("/Dest", destsInCatalog ? OH::newName("/" + spec.namedDest)
                                                  : OH::newUnicodeString(spec.namedDest));
  }
  std::vector<Built> kids;
  for (const FixtureOutline& kid : spec.kids) {
    kids.push_back(buildItem(pdf, pages, kid, destsInCatalog));
  }
  for (size_t i = 0; i < kids.size(); ++i) {
    kids[i].dict.replaceKey("/Parent", built.dict);
    if (i > 0) kids[i].dict.replaceKey("/Prev", kids[i - 1].dict);
    if (i + 1 < kids.size()) kids[i].dict.replaceKey("/Next", kids[i + 1].dict);
    // A kid counts itself, plus its own visible descendants only while open: an open kid with 2
    // adds 3, a closed one adds 1.
    built.visible += 1 + (kids[i].open ? kids[i].visible : 0);
  }
  if (!kids.empty()) {
    built.dict.replaceKey("/First", kids.front().dict);
    built.dict.replaceKey("/Last", kids.back().dict);
    // The sign carries the open state: with 3 descendants to show, an open item gets 3 and a
    // closed one -3. Items without kids get no /Count.
    built.dict.replaceKey("/Count", OH::newInteger(spec.open ? built.visible : -built.visible));
  }
  return built;
}

}  // namespace

void addFixtureOutline(QPDF& pdf, const FixtureOptions& options) {
  if (options.outlines.empty() && options.namedDests.empty()) return;
  const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
  OH root = pdf.getRoot();
  if (!options.namedDests.empty()) {
    if (options.namedDestsInCatalog) {
      OH dests = pdf.makeIndirectObject(OH::newDictionary());
      for (const FixtureNamedDest& d : options.namedDests) {
        dests.replaceKey("/" + d.name, fitDestination(pages, d.page));
      }
      root.replaceKey("/Dests", dests);
    } else {
      auto tree = QPDFNameTreeObjectHelper::newEmpty(pdf);
      for (const FixtureNamedDest& d : options.namedDests) {
        // insert keeps the tree's keys sorted, as lookup needs, so the destinations may be listed
        // in any order.
        tree.insert(d.name, fitDestination(pages, d.page));
      }
      OH names = OH::newDictionary();
      names.replaceKey("/Dests", tree.getObjectHandle());
      root.replaceKey("/Names", names);
    }
  }
  // Named destinations can be written without an outline; past this point `top` has at least one
  // item, which front() and back() rely on.
  if (options.outlines.empty()) return;
  OH outlines = pdf.makeIndirectObject(OH::newDictionary());
  outlines.replaceKey("/Type", OH::newName("/Outlines"));
  std::vector<Built> top;
  for (const FixtureOutline& spec : options.outlines) {
    top.push_back(buildItem(pdf, pages, spec, options.namedDestsInCatalog));
  }
  int visible = 0;
  for (size_t i = 0; i < top.size(); ++i) {
    top[i].dict.replaceKey("/Parent", outlines);
    if (i > 0) top[i].dict.replaceKey("/Prev", top[i - 1].dict);
    if (i + 1 < top.size()) top[i].dict.replaceKey("/Next", top[i + 1].dict);
    visible += 1 + (top[i].open ? top[i].visible : 0);
  }
  outlines.replaceKey("/First", top.front().dict);
  outlines.replaceKey("/Last", top.back().dict);
  // The root has no closed state of its own, so its count is never negative.
  outlines.replaceKey("/Count", OH::newInteger(visible));
  root.replaceKey("/Outlines", outlines);
}

}  // namespace tarvex::testing
