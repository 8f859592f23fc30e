// Bookmarks of a merged document: outline items, named destinations and link destinations.
//
// A merge copies the pages of each input first; the bookmarks of that input are carried
// afterwards, so that every reference to one of its pages is redirected to the merged page made
// for that very occurrence. A file listed twice therefore gets two sets of bookmarks, each
// pointing at its own copy of the pages. This is also why links are redone here: qpdf copies a
// page's annotations together with the page, and a link to a page that was not copied yet comes
// out pointing at nothing.
//
// Named destinations share one name space in the merged file. A name that an earlier input
// already took is renamed ("intro-3" for the input at position 3), and that occurrence's own
// outline items and links follow the rename. Outline items of all inputs become top-level
// items in input order, with their open or closed state kept.
//
// Damaged outlines or name trees are carried as far as they can be read; they never fail a
// merge. Thread rules: one object per merge, used by the merging task alone.
#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarvex::pdf {

class MergedBookmarks {
 public:
  // Borrows `merged`, which must outlive this object.
  explicit MergedBookmarks(QPDF& merged) : merged_(merged) {}

  // Carries the bookmarks of one occurrence of `source`: `sourcePages[i]` became
  // `mergedPages[i]` in the merged document. `position` is the occurrence's 1-based place in
  // the merge list (used in renamed destination names).
  void carryOccurrence(QPDF& source, std::span<const QPDFObjectHandle> sourcePages,
                       std::span<const QPDFObjectHandle> mergedPages, size_t position);

  // Writes the collected outline and destinations into the merged catalog. Call once, after
  // the last occurrence.
  void install();

  // An outline item made in the merged document.
  struct OutlineEntry {
    QPDFObjectHandle dict;
    bool open = false;
    int visibleKids = 0;  // descendants shown while the item is open
  };

 private:
  QPDF& merged_;
  std::set<std::string> treeNames_;     // UTF-8 names taken in /Names /Dests
  std::set<std::string> catalogNames_;  // PDF names ("/Intro") taken in the catalog's /Dests
  std::map<std::string, QPDFObjectHandle> treeDests_;
  std::map<std::string, QPDFObjectHandle> catalogDests_;
  std::vector<OutlineEntry> topItems_;
};

}  // namespace tarvex::pdf
