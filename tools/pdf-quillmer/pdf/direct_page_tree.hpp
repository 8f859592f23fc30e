// Page geometry read straight from the file: its cross-reference data, then only the objects of
// the page tree, each by one positioned read of a few kilobytes.
//
// The walk over qpdf's objects (page_tree_walk.hpp) has qpdf parse the whole cross-reference
// data and check it first, pulls every page dictionary through a block cache of 64 KiB reads,
// and its page-tree check builds qpdf's page list over all pages again. On a scan of thousands
// of pages, each written next to its picture, that is most of the time the listing waits. This
// reader parses nothing but the cross-reference sections (tables and streams, updates followed
// through /Prev), the catalog, the /Pages nodes and the page dictionaries, and of those only
// reads /Type /Kids /Count /Parent /MediaBox /CropBox /Rotate /UserUnit.
//
// Its answers are the qpdf walk's: the same tree rules (every kid an indirect dictionary seen
// once, typed /Pages nodes with /Kids, pages without /Kids, at most 64 levels, every page with
// its own or an inherited media box), boxes and /Rotate inherited through /Parent, /UserUnit
// handed down the tree, the page-size rules of page_geometry.hpp. A whole tree read also tells
// whether a /Count of it disagrees with the pages below its node, which marks the file for a
// rewrite as the full read's page-tree check does.
//
// It is strict where qpdf is lenient: a file that does not start with its header, a
// cross-reference section that is not where startxref or /Prev says, an object whose header
// names another number, a missing "endobj", an encrypted file, a filter other than Flate, a
// predictor row past the cap, anything it does not understand answers nothing, and the caller
// reads the file through qpdf, which repairs, refuses or reports it as before.
//
// Thread rules: a pure reader; each call opens the file on its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "pdf/page_tree_walk.hpp"

namespace tarvex::pdf {

// The geometry of the first `maxPages` pages (every page when 0), or nothing (see above). When
// the whole tree was read, `info.needsRewrite` is set for a /Count that disagrees. Never throws.
std::optional<PageTreeGeometry> readPageTreeDirect(const std::filesystem::path& path,
                                                   size_t maxPages);

}  // namespace tarvex::pdf
