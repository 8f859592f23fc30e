// Test support: PDFs written object by object, so a case can give a layer any object and
// generation number, any /Name bytes and any (also damaged) /OCProperties.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pdf/qpdf_io.hpp"

namespace tarvex::layers::testpdf {

struct RawObject {
  int number = 0;
  int generation = 0;
  std::string body;
};

// A PDF of the objects with a correct cross-reference table; the trailer's /Root is 1 0 R.
inline std::string rawPdf(const std::vector<RawObject>& objects, const std::string& version) {
  std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
  int size = 0;
  std::vector<std::pair<size_t, int>> offsets;  // by object number: offset, generation
  for (const RawObject& o : objects) size = std::max(size, o.number + 1);
  offsets.assign(static_cast<size_t>(size), {0, -1});
  for (const RawObject& o : objects) {
    offsets[static_cast<size_t>(o.number)] = {out.size(), o.generation};
    out += fmt::format("{} {} obj\n{}\nendobj\n", o.number, o.generation, o.body);
  }
  const size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", size);
  for (int n = 1; n < size; ++n) {
    const auto [offset, gen] = offsets[static_cast<size_t>(n)];
    out += gen < 0 ? std::string("0000000000 00000 f \n")
                   : fmt::format("{:010d} {:05d} n \n", offset, gen);
  }
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", size, xref);
  return out;
}

// A content stream object.
inline RawObject contentObject(int number, const std::string& content,
                               const std::string& extraDict = "") {
  return {
      number, 0,
      fmt::format("<< /Length {} {}>>\nstream\n{}\nendstream", content.size(), extraDict, content)};
}

// A layer dictionary with a literal or hexadecimal /Name ("(A)", "<feff0041>"); none when empty.
inline RawObject layerObject(int number, const std::string& name, int generation = 0,
                             const std::string& extra = "") {
  std::string body = "<< /Type /OCG";
  if (!name.empty()) body += " /Name " + name;
  body += extra + " >>";
  return {number, generation, body};
}

// Catalog 1 (with `catalogExtra`, e.g. "/OCProperties << ... >>"), pages 2, one page 3 whose
// content is object 4, and `extra` objects (layers from 10 on by convention).
inline std::vector<RawObject> layeredObjects(const std::string& catalogExtra,
                                             const std::vector<RawObject>& extra,
                                             const std::string& content = "0 0 1 rg 0 0 10 10 re f",
                                             const std::string& pageExtra = "") {
  std::vector<RawObject> objects{
      {1, 0, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>"},
      {2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, 0,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + pageExtra + " >>"},
      contentObject(4, content),
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return objects;
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The parsed document of the bytes; the test fails when they do not open.
inline pdf::OpenedPdf openBytes(const std::string& bytes) {
  auto opened = pdf::openPdfBytes(bytes, "fixture");
  EXPECT_TRUE(opened) << opened.error().message;
  return opened ? std::move(*opened) : pdf::OpenedPdf{};
}

}  // namespace tarvex::layers::testpdf
