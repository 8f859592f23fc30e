#include "printprep/prep_font.hpp"

#include <gtest/gtest.h>

namespace tarvex::printprep {
namespace {
}  // namespace
}  // namespace tarvex::printprep
