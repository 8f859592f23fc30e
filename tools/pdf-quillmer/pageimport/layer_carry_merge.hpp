// The layer carry-over in the shape the balanced merge takes.
//
// The merge (pdf/balanced_merge.hpp) knows nothing of layers; the shell hands it these
// functions through BalancedMergeOptions::layers. The merge copies the pages of each input
// document through one foreign-object copy, so a layer that several pages of one document use
// arrives once, and the copy of each layer is known: its state, panel place and groups are those
// its own document gives it, with no matching by name or dictionary. Two documents that each
// have a layer called "Cut" give two layers. A layer of a document that no merged page uses is
// not listed; layers of the output that no document configures stay listed and visible.
//
// A page cut from a document (a page prepared on its own before the merge) carries copies of
// that document's layers. Told where an input was cut from, the carry-over points its pages back
// at the document's own layers, so the output holds one union of the documents' layers. A
// document cut in memory is pointed back exactly, through the copies qpdf made. A file cut and
// read again has lost that link: a copy is taken for the one layer of the document whose
// dictionary is the same, else the one with the same name, intent and usage; when two of the
// document's layers look alike there is no telling which one it was, and the copy stays a layer
// of its own, configured as the file configures it.
//
// Page extracts (layer_carry.hpp) and page-writer documents (join_import.hpp) are configured the
// same way: an extract is a merge of one input, a page-writer document one of the files its
// templates were cut from, a companion file standing as a file cut and read again.
//
// Thread rules: the functions hold no state; they run on the caller's task, on its documents.
#pragma once

#include <functional>
#include <span>

#include <qpdf/QPDF.hh>

#include "pdf/balanced_merge.hpp"

namespace tarvex::pageimport {

// The document an input was cut from, or null when it stands for itself (or is not known).
using LayerOriginLookup = std::function<QPDF*(const pdf::MergedInputDocument& input)>;

// Writes the /OCProperties of `merged` from the configurations of `inputs` (and of the documents
// `originOf` names), redirecting the pages of cut-out inputs to their origin's layers first.
// Nothing when no document has a configuration. Best effort like every restoration, so it never
// fails: a damaged configuration or layer leaves its layers unlisted, or listed and visible.
void attachMergedOptionalContent(QPDF& merged, std::span<const pdf::MergedInputDocument> inputs,
                                 const LayerOriginLookup& originOf = {});

}  // namespace tarvex::pageimport
