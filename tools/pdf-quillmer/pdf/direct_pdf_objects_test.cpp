#include "pdf/direct_pdf_objects.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/regular_file.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pdf::direct {
namespace {

namespace fs = std::filesystem;

// A file of `streams` object streams, numbered 1 up, stream n holding object 100 + n (the
// integer n), with a cross-reference stream; where each stream's data lies, to spoil it later.
struct ObjectStreamFile {
  std::string bytes;
  std::vector<std::pair<size_t, size_t>> data;  // offset and length of stream n's data (n - 1)
};

ObjectStreamFile objectStreamFile(int streams) {
  ObjectStreamFile file;
  std::string& bytes = file.bytes;
  bytes = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  for (int n = 1; n <= streams; ++n) {
    offsets.push_back(bytes.size());
    const std::string header = std::to_string(100 + n) + " 0 ";
    const std::string data = header + std::to_string(n) + "\n";
    bytes += std::to_string(n) + " 0 obj\n<< /Type /ObjStm /N 1 /First " +
             std::to_string(header.size()) + " /Length " + std::to_string(data.size()) +
             " >>\nstream\n";
    file.data.emplace_back(bytes.size(), data.size());
    bytes += data + "\nendstream\nendobj\n";
  }
  std::string rows;
  auto row = [&rows](int type, uint64_t first, int second) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((first >> shift) & 0xff);
    rows += static_cast<char>(second);
  };
  for (size_t offset : offsets) row(1, offset, 0);
  for (int n = 1; n <= streams; ++n) row(2, static_cast<uint64_t>(n), 0);
  const std::string count = std::to_string(streams);
  const size_t xref = bytes.size();
  bytes += "200 0 obj\n<< /Type /XRef /W [1 4 1] /Index [1 " + count + " 101 " + count +
           "] /Size 201 /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

// The integer object 100 + n, read from object stream n.
int64_t valueIn(Document& document, int n) {
  return document.fetch(Ref{100 + n, 0}).object.integer;
}

// The reader keeps the object streams it used last: a stream read again and again stays while
// streams read once come and go, whatever their numbers. The file's streams are spoiled after
// the reads, so what is read again from the file fails and only what was kept still answers.
TEST(DirectObjectStreams, TheStreamsUsedLastAreKept) {
  testing::FixtureDir dir;
  const fs::path path = dir.file("streams.pdf");
  const ObjectStreamFile file = objectStreamFile(9);
  std::ofstream(path, std::ios::binary) << file.bytes;
  auto opened = openRegularFile(path);
  ASSERT_TRUE(opened);
  Document document(std::move(*opened));
  // Streams 1 to 8 fill what is kept; stream 1, the lowest, is used again, then stream 9 comes.
  for (int n = 1; n <= 8; ++n) ASSERT_EQ(valueIn(document, n), n);
  ASSERT_EQ(valueIn(document, 1), 1);
  ASSERT_EQ(valueIn(document, 9), 9);

  {
    std::fstream spoil(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const auto& [offset, length] : file.data) {
      spoil.seekp(static_cast<std::streamoff>(offset));
      spoil << std::string(length, ' ');
    }
  }
  // Stream 2 was used longest ago and made way for stream 9; the others are still kept.
  EXPECT_THROW(valueIn(document, 2), Unreadable);
  for (int n : {1, 3, 4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(valueIn(document, n), n);
  }
}

}  // namespace
}  // namespace tarvex::pdf::direct
