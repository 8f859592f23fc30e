// The layer and annotation parts of fixture documents (inside the fixture builder only).
#pragma once

#include <vector>

#include <qpdf/QPDF.hh>

#include "testing/pdf_fixtures.hpp"

namespace tarvex::testing {

// Adds the layers of `options` and each page's /Properties and annotations to a document whose
// pages were already added in the order of `pages`. Throws on malformed PDF texts.
void addFixtureMarks(QPDF& pdf, const std::vector<FixturePage>& pages,
                     const FixtureOptions& options);

}  // namespace tarvex::testing
