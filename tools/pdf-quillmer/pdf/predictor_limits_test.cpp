/*
 * Builds small PDFs byte by byte whose streams name enormous predictor rows, and expects each
 * opener in kOpeners to refuse them quickly. HostileFile records the offset of every object as it
 * is appended, so a case must write its objects before the table or stream that lists them, and
 * close the file with finish. Other tests run the row arithmetic on dictionaries parsed from text,
 * open an ordinary file to show that real predictors still pass, and count how often a failed open
 * is repeated.
 */
#include "pdf/predictor_limits.hpp"

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pdf/open_failures.hpp"
#include "pdf/qpdf_io.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pdf {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// With one colour of 8 bits by default, a row is 2147483647 bytes, almost 128 times the cap of
// 16777216.
constexpr std::string_view kBombParms = "<< /Predictor 12 /Columns 2147483647 >>";

// A one-page file whose cross-reference data the case lays out; every stream is written plainly
// (a hostile predictor's data never needs to decode: qpdf allocates its rows before reading any).
class HostileFile {
 public:
  // Objects 1 to 3 are the minimum every case shares: both kinds of cross-reference data name
  // object 1 as /Root, and table() lists exactly these three.
  HostileFile() {
    out_ = "%PDF-1.7\n";
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>");
  }

  // The offset is taken before the text is appended, so it points at the object's number. The
  // vector only grows; an object number that was skipped keeps offset 0.
  size_t object(int number, std::string_view body) {
    const size_t at = out_.size();
    offsets_.resize(std::max<size_t>(offsets_.size(), number + 1));
    offsets_[number] = at;
    out_ += fmt::format("{} 0 obj\n{}\nendobj\n", number, body);
    return at;
  }
  // A cross-reference stream of object `number` listing objects 1 to number (W [1 4 2]), its
  // data unfiltered unless `decodeParms` names a predictor; `extra` goes into its dictionary.
  size_t xrefStream(int number, std::string_view decodeParms, std::string_view extra = "",
                    const std::vector<std::pair<int, int>>& inObjectStream = {}) {
    // The stream's own offset is recorded before the rows are built, because the last row
    // describes the stream itself.
    const size_t at = out_.size();
    offsets_.resize(std::max<size_t>(offsets_.size(), number + 1));
    offsets_[number] = at;
    // Object 0's row: type 0, a four-byte zero and 65535, 1 + 4 + 2 = 7 bytes. The explicit length
    // is needed because the literal starts with a null byte.
    std::string rows = std::string("\0\0\0\0\0\xff\xff", 7);
    for (int n = 1; n <= number; ++n) {
      const auto placed = std::find_if(inObjectStream.begin(), inObjectStream.end(),
                                       [&](const auto& p) { return p.first == n; });
      // The middle field means the containing stream's number for an object in an object stream,
      // and the file offset for one stored plainly.
      const uint32_t field =
          placed != inObjectStream.end() ? placed->second : static_cast<uint32_t>(offsets_[n]);
      rows += static_cast<char>(placed != inObjectStream.end() ? 2 : 1);
      // Most significant byte first, as cross-reference streams require: an offset of 300 becomes
      // 00 00 01 2C.
      for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>(field >> shift);
      // Zero serves both types: generation 0 for a plain object, index 0 for one inside an object
      // stream. A stream built here can therefore place only its first object.
      rows += std::string(2, '\0');
    }
    const std::string filter =
        decodeParms.empty() ? ""
                            : fmt::format("/Filter /FlateDecode /DecodeParms {} ", decodeParms);
    // /Size is one more than the highest object number because object 0 counts too.
    out_ += fmt::format(
        "{} 0 obj\n<< /Type /XRef /Size {} /W [1 4 2] /Root 1 0 R {}{} /Length {} >>\nstream\n{}"
        "\nendstream\nendobj\n",
        number, number + 1, filter, extra, rows.size(), rows);
    return at;
  }
  // A classic table of objects 0 to 3 with `trailer` inside the trailer dictionary.
  size_t table(std::string_view trailer) {
    const size_t at = out_.size();
    // Each entry is exactly 20 bytes, the first width tableTrailer tries: four entries put
    // "trailer" 80 bytes after the subsection line. A stream numbered 4 or higher is not listed,
    // so it is reached only through the trailer's keys.
    out_ += "xref\n0 4\n0000000000 65535 f \n";
    for (int n = 1; n <= 3; ++n) out_ += fmt::format("{:010} 00000 n \n", offsets_[n]);
    out_ += fmt::format("trailer\n<< /Size 4 /Root 1 0 R {} >>\n", trailer);
    return at;
  }
  // Returns a completed copy and leaves the buffer as it was. The argument may itself be a call
  // that appends, since it is evaluated before the buffer is read here.
  std::string finish(size_t startxref) {
    return out_ + fmt::format("startxref\n{}\n%%EOF\n", startxref);
  }
  // Lets a case edit the bytes directly. Recorded offsets are not adjusted, so whatever lies after
  // an insertion no longer matches them.
  std::string& bytes() { return out_; }

 private:
  std::string out_;
  std::vector<size_t> offsets_;
};

using Opener = Result<OpenedPdf> (*)(const fs::path&);
// Reads the file first so that opening from memory fits the same signature as the openers that
// take a path.
Result<OpenedPdf> openBytes(const fs::path& path) {
  return openPdfBytes(testing::fileBytes(path), path.string());
}
const std::pair<const char*, Opener> kOpeners[] = {
    {"openPdf", &openPdf},
    {"openPdfBlockRead", &openPdfBlockRead},
    {"openPdfLazyFile", &openPdfLazyFile},
    {"openPdfForPageWalk", &openPdfForPageWalk},
    {"openPdfBytes", &openBytes},
};

TEST(PredictorRows, TheRowIsColumnsTimesColoursTimesBitsAndTheCapIsInclusive) {
  QPDF pdf;
  pdf.emptyPDF();
  const uint64_t capColumns = kMaxPredictorRowBytes;  // 8-bit samples of one colour
  // Row sizes follow columns × colours × bits, rounded up to bytes: 10 × 3 × 16 = 480 bits is 60
  // bytes, and 3 × 1 × 1 = 3 bits is 1 byte. In the 64-bit case the first two factors still fit,
  // and the third makes the product saturate at UINT64_MAX.
  struct Case {
    std::string name;
    std::string dictionary;
    uint64_t row;
  } cases[] = {
      {"no parameters", "<< >>", 0},
      {"no predictor", "<< /DecodeParms << /Columns 2147483647 >> >>", 0},
      {"predictor 1", "<< /DecodeParms << /Predictor 1 /Columns 2147483647 >> >>", 0},
      {"defaults", "<< /DecodeParms << /Predictor 12 >> >>", 1},
      {"an xref stream's row", "<< /DecodeParms << /Predictor 12 /Columns 7 >> >>", 7},
      {"TIFF, 3 colours of 16 bits",
       "<< /DecodeParms << /Predictor 2 /Columns 10 /Colors 3 /BitsPerComponent 16 >> >>", 60},
      {"bits rounded up", "<< /DecodeParms << /Predictor 15 /Columns 3 /BitsPerComponent 1 >> >>",
       1},
      {"at the cap", fmt::format("<< /DecodeParms << /Predictor 12 /Columns {} >> >>", capColumns),
       capColumns},
      {"one past the cap",
       fmt::format("<< /DecodeParms << /Predictor 12 /Columns {} >> >>", capColumns + 1),
       capColumns + 1},
      {"the widest of a parameter array",
       "<< /DecodeParms [null << /Predictor 12 /Columns 2147483647 >>] >>", 2147483647},
      {"a product past 64 bits",
       "<< /DecodeParms << /Predictor 12 /Columns 2147483647 /Colors 2147483647 "
       "/BitsPerComponent 2147483647 >> >>",
       UINT64_MAX},
      {"negative columns, which qpdf refuses itself",
       "<< /DecodeParms << /Predictor 12 /Columns -5 >> >>", 0},
  };
  for (const Case& c : cases) {
    const auto dictionary = QPDFObjectHandle::parse(c.dictionary);
    EXPECT_EQ(predictorRowBytes(dictionary), c.row) << c.name;
    auto stream = QPDFObjectHandle::newStream(&pdf, std::string("x"));
    // The check reads only the dictionary, so one byte of data that is no Flate stream is enough.
    stream.replaceDict(dictionary);
    const auto checked = checkStreamPredictor(stream);
    // The two cases around the cap fix the comparison: 16777216 passes and 16777217 is refused.
    EXPECT_EQ(checked.has_value(), c.row <= kMaxPredictorRowBytes) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error().kind, ErrorKind::tooLarge) << c.name;
    }
  }
}

// Each place qpdf decodes a cross-reference or object stream on its own, reached by every open.
TEST(PredictorRows, EveryOpenRefusesAHostileRowBeforeQpdfAllocatesIt) {
  testing::FixtureDir dir;
  struct Case {
    std::string name;
    std::function<std::string()> build;
    ErrorKind kind;
  } cases[] = {
      {"the stream at startxref",
       [] {
         HostileFile f;
         return f.finish(f.xrefStream(4, kBombParms));
       },
       ErrorKind::tooLarge},
      {"a stream reached by a table's /Prev",
       [] {
         HostileFile f;
         const size_t bomb = f.xrefStream(4, kBombParms);
         // The table itself has no predictor, so the refusal shows that the chain was followed
         // past the first section.
         return f.finish(f.table(fmt::format("/Prev {}", bomb)));
       },
       ErrorKind::tooLarge},
      {"a table's /XRefStm",
       [] {
         HostileFile f;
         const size_t bomb = f.xrefStream(4, kBombParms);
         return f.finish(f.table(fmt::format("/XRefStm {}", bomb)));
       },
       ErrorKind::tooLarge},
      {"a stream reached by a stream's /Prev, the start missed by white space",
       [] {
         HostileFile f;
         const size_t bomb = f.xrefStream(4, kBombParms);
         const size_t newer = f.xrefStream(5, "", fmt::format("/Prev {}", bomb));
         // Two line ends push the stream to newer + 2 while startxref still says newer. The older
         // stream lies before the insertion, so its /Prev offset stays right.
         f.bytes().insert(newer, "\n\n");
         return f.finish(newer);
       },
       ErrorKind::tooLarge},
      {"indirect parameters",
       [] {
         HostileFile f;
         // The reference alone causes the refusal, before any value is looked at, which is why the
         // kind is damaged and not tooLarge.
         f.object(4, std::string(kBombParms));
         return f.finish(f.xrefStream(5, "4 0 R"));
       },
       ErrorKind::damaged},
      {"an object stream",
       [] {
         HostileFile f;
         // The cross-reference stream here names no predictor and passes. Its row for object 3
         // points into stream 4, whose own row is plain, so checkObjectStreams fetches that stream
         // and measures it.
         f.object(4, fmt::format("<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /DecodeParms "
                                 "{} /Length 1 >>\nstream\nx\nendstream",
                                 kBombParms));
         // The page sits in stream 4: the page tree's check would decode it.
         return f.finish(f.xrefStream(5, "", "", {{3, 4}}));
       },
       ErrorKind::tooLarge},
  };
  for (const Case& c : cases) {
    const fs::path path = dir.file("hostile.pdf");
    // The temporary stream closes at the end of this statement, so the bytes are on disk before an
    // opener reads them. Each case overwrites the same path.
    std::ofstream(path, std::ios::binary) << c.build();
    for (const auto& [name, open] : kOpeners) {
      SCOPED_TRACE(c.name + " / " + name);
      const auto started = Clock::now();
      auto opened = open(path);
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().kind, c.kind) << opened.error().message;
      // Allocating and clearing the rows takes seconds; the refusal a few milliseconds.
      EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(500));
    }
  }
}

// The predictor rows of streams written by qpdf itself (cross-reference streams with PNG rows)
// pass, and so do the files' pages.
TEST(PredictorRows, OrdinaryCrossReferenceStreamsOpen) {
  testing::FixtureDir dir;
  const fs::path path = dir.file("streams.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, {testing::pageMM(210, 297), testing::pageMM(100, 80)},
                                       {.objectStreams = true}));
  const std::string bytes = testing::fileBytes(path);
  // Guards the test itself: without a predictor in the file, the opens below would succeed and
  // prove nothing.
  ASSERT_NE(bytes.find("/Predictor 12"), std::string::npos);
  for (const auto& [name, open] : kOpeners) {
    auto opened = open(path);
    ASSERT_TRUE(opened) << name << ": " << opened.error().message;
    EXPECT_EQ(opened->pdf->getAllPages().size(), 2u) << name;
  }
}

// A page's stream is decoded by our bounded decoder and, when its filters are an array, by
// qpdf's writer on every save; both refuse the row before building it.
TEST(PredictorRows, TheBoundedDecoderAndTheWriterRefuseAStreamsRow) {
  QPDF pdf;
  pdf.emptyPDF();
  auto stream = QPDFObjectHandle::newStream(&pdf, std::string("x"));
  stream.replaceDict(QPDFObjectHandle::parse(
      fmt::format("<< /Filter [/FlateDecode] /DecodeParms [{}] >>", kBombParms)));
  // The writer reaches only what hangs from the trailer, so the stream must be attached to the
  // catalogue to be written.
  pdf.getRoot().replaceKey("/Hostile", stream);
  const auto started = Clock::now();
  auto decoded = decodeStreamLimited(stream);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, ErrorKind::tooLarge) << decoded.error().message;
  auto written = writePdfBytes(pdf);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, ErrorKind::tooLarge);
  EXPECT_NE(written.error().message.find("너무 큽니다"), std::string::npos)
      << written.error().message;
  // One time limit covers both the decoding and the writing, since the clock is not restarted
  // between them.
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(500));
}

// The memory answers a file's failure again without opening it, until the file changes; failures
// that are not the file's own are tried again.
TEST(OpenFailures, AnswersAFileFailureAgainUntilTheFileChanges) {
  testing::FixtureDir dir;
  const fs::path path = dir.file("damaged.pdf");
  std::ofstream(path, std::ios::binary) << "%PDF-1.7\nnot really";
  OpenFailures failures;
  int opens = 0;
  // Makes an opener that always fails with the given error and counts its calls, so the count
  // shows whether the memory answered or the file was tried again.
  const auto counted = [&](Error error) {
    return [&opens, error] {
      ++opens;
      return Result<OpenedPdf>(std::unexpected(error));
    };
  };
  const Error damaged{ErrorKind::damaged, "damaged"};
  using enum OpenReach;

  EXPECT_FALSE(failures.open(path, wholeFile, counted(damaged)));
  auto again = failures.open(path, wholeFile, counted(damaged));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::damaged);
  EXPECT_EQ(again.error().message, "damaged");
  EXPECT_EQ(opens, 1);
  // A whole open's failure may lie in the page tree: a light open still tries.
  EXPECT_FALSE(failures.open(path, crossReference, counted(damaged)));
  // The second call came from the light open; the remembered whole-file failure did not answer it.
  EXPECT_EQ(opens, 2);
  // A light open's failure answers both.
  EXPECT_FALSE(failures.open(path, crossReference, counted(damaged)));
  EXPECT_FALSE(failures.open(path, wholeFile, counted(damaged)));
  EXPECT_EQ(opens, 2);

  // Appending changes the file at the same path, so neither remembered failure may answer and the
  // count goes from 2 to 3.
  std::ofstream(path, std::ios::binary | std::ios::app) << " rewritten";
  EXPECT_FALSE(failures.open(path, wholeFile, counted(damaged)));
  EXPECT_EQ(opens, 3);

  const fs::path other = dir.file("busy.pdf");
  std::ofstream(other) << "x";
  const Error io{ErrorKind::fileSystem, "read failed"};
  EXPECT_FALSE(failures.open(other, wholeFile, counted(io)));
  EXPECT_FALSE(failures.open(other, wholeFile, counted(io)));
  // Both attempts ran, 3 + 2 = 5: a fileSystem error says nothing lasting about the file's
  // content, so it is not remembered.
  EXPECT_EQ(opens, 5);
  EXPECT_FALSE(failures.known(other, wholeFile));
}

}  // namespace
}  // namespace tarvex::pdf
