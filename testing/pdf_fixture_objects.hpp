// PDFs written object by object, for tests whose point is one exact structure (a font dictionary
// shared by reference, a form without resources, an appearance-state dictionary, a dangling
// reference) that the page-description builder does not spell out.
#pragma once

#include <string>
#include <vector>

namespace tarvex::testing {

// A stream object body: `dictionary` is the text inside "<< >>" without /Length.
std::string fixtureStream(const std::string& dictionary, const std::string& data);

// The bytes of a PDF whose object n (1-based) has body `bodies[n - 1]`, with a correct
// cross-reference table; object 1 is the catalog.
std::string pdfFromObjects(const std::vector<std::string>& bodies);

}  // namespace tarvex::testing
