#include "pdf/block_file_source.hpp"

#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <qpdf/BufferInputSource.hh>

#include "testing/pdf_fixtures.hpp"

namespace tarvex::pdf {
namespace {

// qpdf's tokenizer depends on every detail of the input source (where a read leaves the offset,
// how end-of-line runs are skipped, short reads at the end). The block source must behave exactly
// like qpdf's own memory source over the same bytes, block boundaries included.
TEST(BlockFileInputSource, BehavesLikeQpdfsMemorySource) {
  std::mt19937 random(20240611);
  std::string bytes(3 * BlockFileInputSource::kBlockBytes + 777, 'x');
  const char alphabet[] = "ab \r\n\r\n0";
  for (char& c : bytes) c = alphabet[random() % (sizeof alphabet - 1)];
  // An end-of-line run split across a block boundary, and a long stretch without one.
  bytes.replace(BlockFileInputSource::kBlockBytes - 2, 4, "\r\n\r\n");
  bytes.replace(2 * BlockFileInputSource::kBlockBytes - 100, 5000, std::string(5000, 'z'));

  tarvex::testing::FixtureDir dir;
  const auto path = dir.file("bytes.bin");
  std::ofstream(path, std::ios::binary) << bytes;

  // Kept documents read with one small block: on the file reopened for each block, or on the
  // descriptor of the first open (which a merge turns back to the full cache for a while).
  enum class Keep { closed, held };
  for (const Keep keep : {Keep::closed, Keep::held}) {
    SCOPED_TRACE(keep == Keep::closed ? "closed between reads" : "descriptor held");
    BlockFileInputSource block(path);
    BufferInputSource memory("bytes", bytes);

    std::string a(70000, '\0'), b(70000, '\0');
    for (int step = 0; step < 4000; ++step) {
      const int op = static_cast<int>(random() % 6);
      SCOPED_TRACE(::testing::Message() << "step " << step << " op " << op);
      if (keep == Keep::closed && step == 2000) block.closeBetweenReads();
      if (keep == Keep::held && step % 1300 == 0) block.setBulkReads(step % 2600 == 0);
      switch (op) {
        case 0: {
          const qpdf_offset_t to = static_cast<qpdf_offset_t>(random() % (bytes.size() + 10));
          block.seek(to, SEEK_SET);
          memory.seek(to, SEEK_SET);
          break;
        }
        case 1: {
          const qpdf_offset_t by = static_cast<qpdf_offset_t>(random() % 200) - 100;
          if (memory.tell() + by < 0) break;
          block.seek(by, SEEK_CUR);
          memory.seek(by, SEEK_CUR);
          break;
        }
        case 2: {
          const qpdf_offset_t back = static_cast<qpdf_offset_t>(random() % 300);
          block.seek(-back, SEEK_END);
          memory.seek(-back, SEEK_END);
          break;
        }
        case 3: {
          const size_t length = random() % 4 == 0 ? random() % 70000 : random() % 300;
          const size_t gotBlock = block.read(a.data(), length);
          const size_t gotMemory = memory.read(b.data(), length);
          ASSERT_EQ(gotBlock, gotMemory);
          ASSERT_EQ(a.compare(0, gotBlock, b, 0, gotMemory), 0);
          ASSERT_EQ(block.getLastOffset(), memory.getLastOffset());
          if (gotBlock > 0 && random() % 2 == 0) {
            block.unreadCh(a[gotBlock - 1]);
            memory.unreadCh(b[gotMemory - 1]);
          }
          break;
        }
        case 4:
          ASSERT_EQ(block.findAndSkipNextEOL(), memory.findAndSkipNextEOL());
          break;
        case 5:
          if (random() % 8 == 0) {
            block.rewind();
            memory.rewind();
          }
          break;
      }
      ASSERT_EQ(block.tell(), memory.tell());
    }
    EXPECT_THROW(block.seek(-1, SEEK_SET), std::runtime_error);
  }
  EXPECT_THROW(BlockFileInputSource(dir.file("missing.bin")), std::system_error);
}

// A kept document must never read bytes of a file that replaced its own.
TEST(BlockFileInputSource, ClosedBetweenReadsRefusesAReplacedFile) {
  tarvex::testing::FixtureDir dir;
  const auto path = dir.file("kept.bin");
  std::ofstream(path, std::ios::binary) << std::string(100000, 'a');
  BlockFileInputSource block(path);
  block.closeBetweenReads();
  char c = 0;
  block.seek(50000, SEEK_SET);
  ASSERT_EQ(block.read(&c, 1), 1u);
  EXPECT_EQ(c, 'a');
  std::ofstream(path, std::ios::binary) << std::string(90000, 'b');
  block.seek(10, SEEK_SET);
  EXPECT_THROW(block.read(&c, 1), std::runtime_error);
}

}  // namespace
}  // namespace tarvex::pdf
