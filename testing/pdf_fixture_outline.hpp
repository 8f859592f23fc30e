// The outline and named destinations of fixture documents (inside the fixture builder only).
#pragma once

#include <qpdf/QPDF.hh>

#include "testing/pdf_fixtures.hpp"

namespace tarvex::testing {

// Adds the outline and the named destinations of `options` to a document whose pages exist.
// Throws when an item names a missing page.
void addFixtureOutline(QPDF& pdf, const FixtureOptions& options);

}  // namespace tarvex::testing
