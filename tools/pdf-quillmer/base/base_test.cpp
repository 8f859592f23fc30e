#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/base64_text.hpp"
#include "base/error.hpp"
#include "base/file_descriptor.hpp"
#include "base/file_error_kind.hpp"
#include "base/number_text.hpp"
#include "base/page_number.hpp"
#include "base/pdf_matrix.hpp"
#include "base/rotation.hpp"
#include "base/temp_dir.hpp"

namespace tarvex {
namespace {

TEST(Error, KindsSurviveWrappingAndHaveTheBridgeNames) {
  EXPECT_EQ(fail("x").error().kind, ErrorKind::failed);
  const Error cause{ErrorKind::encrypted, "암호로 보호된 PDF입니다"};
  const Error wrapped = wrap("PDF 결합 실패", wrap("1페이지", cause));
  EXPECT_EQ(wrapped.message, "PDF 결합 실패: 1페이지: 암호로 보호된 PDF입니다");
  EXPECT_EQ(wrapped.kind, ErrorKind::encrypted);
  EXPECT_EQ(failWrapped("저장 실패", cause).error().kind, ErrorKind::encrypted);

  // The names the page receives; a renamed kind would break the page's decisions.
  const std::pair<ErrorKind, std::string_view> names[] = {
      {ErrorKind::failed, "failed"},
      {ErrorKind::internal, "internal"},
      {ErrorKind::invalidArgument, "invalidArgument"},
      {ErrorKind::notFound, "notFound"},
      {ErrorKind::fileSystem, "fileSystem"},
      {ErrorKind::damaged, "damaged"},
      {ErrorKind::encrypted, "encrypted"},
      {ErrorKind::empty, "empty"},
      {ErrorKind::tooLarge, "tooLarge"},
      {ErrorKind::unsupported, "unsupported"},
      {ErrorKind::cancelled, "cancelled"},
      {ErrorKind::declined, "declined"},
  };
  for (const auto& [kind, name] : names) EXPECT_EQ(errorKindName(kind), name);
}

// The program and the updater tell a missing path from any other file-system failure alike.
TEST(Error, FileErrorKindsTellAMissingPathFromOtherFailures) {
  const std::pair<std::errc, ErrorKind> cases[] = {
      {std::errc::no_such_file_or_directory, ErrorKind::notFound},
      {std::errc::not_a_directory, ErrorKind::notFound},  // a file where a folder should be
      {std::errc::is_a_directory, ErrorKind::fileSystem},
      {std::errc::permission_denied, ErrorKind::fileSystem},
      {std::errc::no_space_on_device, ErrorKind::fileSystem},
      {std::errc::read_only_file_system, ErrorKind::fileSystem},
  };
  for (const auto& [code, kind] : cases) {
    EXPECT_EQ(fileErrorKind(std::make_error_code(code)), kind) << static_cast<int>(code);
  }
}

// Counts come as size_t, page numbers as signed values: a negative number must not wrap into a
// huge unsigned one that passes the upper bound, nor a count past int fail the lower one.
TEST(Error, PageNumbersAreCheckedAgainstTheCountWhateverTheirTypes) {
  EXPECT_TRUE(isPageOf(1, size_t{2}));
  EXPECT_TRUE(isPageOf(int64_t{2}, 2));
  EXPECT_FALSE(isPageOf(3, size_t{2}));
  EXPECT_FALSE(isPageOf(0, size_t{2}));
  EXPECT_FALSE(isPageOf(-1, size_t{2}));
  EXPECT_FALSE(isPageOf(-1, std::numeric_limits<size_t>::max()));
  EXPECT_FALSE(isPageOf(1, 0));
  EXPECT_TRUE(isPageOf(std::numeric_limits<int>::max(), size_t{1} << 40));
  EXPECT_EQ(pageOutOfRange("3페이지가 없습니다").kind, ErrorKind::invalidArgument);
}

TEST(Base64, EncodesAndDecodesTheStandardAlphabetWithPadding) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\0", 3), "//4A"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(encodeBase64(bytes), text) << text;
    auto back = decodeBase64(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, bytes) << text;
  }
  // Every byte value, across lines of 76 characters as some encoders break them.
  std::string all;
  for (int round = 0; round < 40; ++round)
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b ^ round);
  const std::string text = encodeBase64(all);
  std::string broken;
  for (size_t i = 0; i < text.size(); i += 76) broken += text.substr(i, 76) + "\r\n";
  auto back = decodeBase64(broken);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, all);
}

TEST(Base64, RefusesABadTextNamingTheFirstBadCharacter) {
  const std::pair<const char*, int> cases[] = {
      {"Zg=", 4},        // padding that does not complete its group
      {"Zg", 3},         // a group left open
      {"Z===", 2},       // padding after one character
      {"Zg==Zg==", 5},   // characters after padding
      {"Zm9*", 4},       // outside the alphabet
      {"Zm9v Zm9v", 5},  // a blank is no line break
      {"Zm8==", 5},      // one "=" too many
      {"Zg===", 6},      // three "=" are seen as too many only at the end
  };
  for (const auto& [text, position] : cases) {
    auto decoded = decodeBase64(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error().message,
              "base64 데이터가 올바르지 않습니다 (" + std::to_string(position) + "번째 문자)")
        << text;
    EXPECT_EQ(decoded.error().kind, ErrorKind::damaged) << text;
  }
}

TEST(Rotation, NormalisesToQuarterTurns) {
  struct Case {
    int64_t in;
    int out;
  } cases[] = {{0, 0}, {90, 90}, {-90, 270}, {450, 90}, {45, 0}, {135, 0}, {-720, 0}, {540, 180}};
  for (const auto& c : cases) EXPECT_EQ(normalizeRotation(c.in), c.out) << c.in;
}

TEST(PdfMatrix, ProductAppliesLeftOperandFirst) {
  const PdfMatrix move = PdfMatrix::translate(10, 0);
  const PdfMatrix turn = PdfMatrix::rotate(90);
  // Move first, then turn: (1,0) -> (11,0) -> (0,11).
  const PdfPoint p = (move * turn).apply({1, 0});
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 11, 1e-12);
  const PdfPoint q = (turn * move).apply({1, 0});
  EXPECT_NEAR(q.x, 10, 1e-12);
  EXPECT_NEAR(q.y, 1, 1e-12);
}

TEST(PdfMatrix, InverseUndoesAndSingularHasNone) {
  const PdfMatrix m{2, 1, -1, 3, 5, -7};
  const auto inv = m.inverse();
  ASSERT_TRUE(inv.has_value());
  const PdfPoint back = (m * *inv).apply({3, 4});
  EXPECT_NEAR(back.x, 3, 1e-12);
  EXPECT_NEAR(back.y, 4, 1e-12);
  EXPECT_FALSE((PdfMatrix{1, 2, 2, 4, 0, 0}.inverse().has_value()));
}

TEST(PdfNumber, IgnoresTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(pdfNumber(0.5), "0.5");
  if (previous != nullptr) std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(pdfNumber(-0.00001), "0");
  EXPECT_EQ(pdfNumber(12.0), "12");
  EXPECT_EQ(pdfNumber(1.23456789, 3), "1.235");
  EXPECT_EQ(pdfNumber(std::numeric_limits<double>::infinity()), "0");
}

TEST(TempDir, PrivateRootIsOwnerOnlyAndFoldersVanish) {
  auto root = privateTempRoot();
  ASSERT_TRUE(root.has_value()) << root.error().message;
  struct stat st {};
  ASSERT_EQ(::stat(root->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::filesystem::path kept;
  {
    auto dir = TempDir::create("pdf-merge-test-");
    ASSERT_TRUE(dir.has_value());
    kept = dir->path();
    EXPECT_EQ(kept.parent_path(), *root);
    std::ofstream(kept / "inner.pdf") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempFile, UniqueFilesAreDistinctAndRemoved) {
  auto a = createUniqueFile("pdf-merge-t-", ".pdf");
  auto b = createUniqueFile("pdf-merge-t-", ".pdf");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->extension(), ".pdf");
  { TempFile owner(*a); }
  EXPECT_FALSE(std::filesystem::exists(*a));
  std::filesystem::remove(*b);
}

// Under a file-size limit the first write(2) takes only what fits and the next one fails: the
// caller must learn of the failure, not take the short write for the whole buffer.
TEST(WriteAllBytes, AShortWriteGoesOnAndItsFailureIsReported) {
  auto path = createUniqueFile("write-all-", ".bin");
  ASSERT_TRUE(path) << path.error().message;
  TempFile owner(*path);
  FileDescriptor fd(::open(path->c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());

  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 1000;
  auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const Status written = writeAllBytes(fd.get(), std::string(1500, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, ErrorKind::fileSystem);
  EXPECT_EQ(written.error().message, std::strerror(EFBIG));
  EXPECT_EQ(std::filesystem::file_size(*path), 1000u);

  const Status refused = writeAllBytes(-1, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::fileSystem);
  EXPECT_EQ(refused.error().message, std::strerror(EBADF));
}

}  // namespace
}  // namespace tarvex
