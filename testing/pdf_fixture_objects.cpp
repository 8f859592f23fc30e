/*
 * Assembles PDF bytes by plain string joining, so a test decides the exact text of each object.
 * Bodies, including those from fixtureStream, are numbered by position, and their byte offsets are
 * noted as they are appended to fill the cross-reference table.
 */
#include "testing/pdf_fixture_objects.hpp"

#include <cstdio>

namespace tarvex::testing {

std::string fixtureStream(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

std::string pdfFromObjects(const std::vector<std::string>& bodies) {
  std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    // Each entry must be exactly 20 bytes, including the space before the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace tarvex::testing
