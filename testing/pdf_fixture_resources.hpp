// The resource parts of fixture pages: fonts and other entries given as PDF text, image and
// form XObjects (inside the fixture builder only).
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "testing/pdf_fixtures.hpp"

namespace tarvex::testing {

// Fills the page dictionary's /Resources from `page` (or removes the entry when the page asks
// for none). Throws on malformed PDF texts.
void addFixtureResources(QPDF& pdf, QPDFObjectHandle pageDict, const FixturePage& page);

}  // namespace tarvex::testing
