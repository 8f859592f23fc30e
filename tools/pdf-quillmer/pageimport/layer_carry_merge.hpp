// The layer carry-over in the shape the balanced merge takes.
//
// The merge (documents/balanced_merge.hpp) knows nothing of layers; the shell hands it these
// functions through BalancedMergeOptions::layers. Thread rules: the functions hold no state.
#pragma once

#include "pdf/balanced_merge.hpp"

namespace tarvex::pageimport {

// filesMayContainOptionalContent and restoreOptionalContent of layer_carry.hpp.
pdf::MergeLayerCarryOver mergeLayerCarryOver();

}  // namespace tarvex::pageimport
