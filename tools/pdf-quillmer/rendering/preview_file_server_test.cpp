/*
 * Checks the preview answers at three levels: the HTTP date functions alone, servePDFPreview
 * called directly, and a real cpp-httplib server on the loopback address. The fixture writes a
 * patterned file with a fixed modification time, registers it for a URL, and keeps the token map
 * and its mutex for the test. Requests through get() carry a chosen clock time, so token expiry is
 * tested without waiting. bodyOf and parseMultipart turn an answer back into bytes, which are
 * compared with slices of the pattern. Tests outside the fixture hold their own map and cover
 * refused paths and the empty file.
 */
#include "rendering/preview_file_server.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "pdf/pdf_path_check.hpp"
#include "rendering/preview_file_server_handler.hpp"
#include "rendering/preview_file_server_http.hpp"
#include "rendering/preview_file_server_httplib.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

using namespace std::chrono_literals;

// 200 000 bytes in which nearly every offset holds a different neighbourhood, so that a shifted
// or clipped range cannot pass for the right one; larger than one streamed chunk.
constexpr size_t kFileSize = 200'000;
// Sun, 06 Nov 1994 08:49:37 GMT
constexpr int64_t kModified = 784111777;
// The same instant as kModified. It serves both as the expected Last-Modified and as a condition
// value, so the two constants must change together.
constexpr std::string_view kModifiedText = "Sun, 06 Nov 1994 08:49:37 GMT";

std::string patternBytes(size_t n) {
  std::string s(n, '\0');
  // i * 7 alone would repeat every 256 bytes; i / 251 adds a drift that breaks the repetition.
  // Byte 0 is 0, while byte 256 is 1.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes, int64_t modified) {
  // The temporary stream closes at the end of this statement, so the bytes are written before the
  // time is set; a later flush would move the modification time again.
  std::ofstream(path, std::ios::binary) << bytes;
  // Access time and modification time, both with zero nanoseconds to match the whole seconds of an
  // HTTP date.
  const timespec times[2] = {{modified, 0}, {modified, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string bodyOf(const PreviewBody& body) {
  std::string out;
  // A small step crosses the pieces of a multipart body at odd places.
  while (out.size() < body.size()) {
    // Each call starts where out ends and receives out itself, so the loop advances as read
    // appends to it. A failed read leaves a short body, which the caller's comparison then
    // reports.
    if (!body.read(out.size(), 1000, out)) break;
  }
  return out;
}

std::string header(const PreviewAnswer& a, std::string_view name) {
  // A missing header becomes a visible text, so a comparison fails with a readable message.
  return std::string(headerValue(a.headers, name).value_or("<none>"));
}

struct Part {
  std::string contentType;
  std::string contentRange;
  std::string data;
};

// Reads a multipart/byteranges body back, knowing only the boundary and the part lengths that
// each Content-Range states.
std::vector<Part> parseMultipart(const std::string& contentType, const std::string& body) {
  std::smatch m;
  // Captures the boundary. m points into contentType, which therefore has to outlive its use in
  // the next line.
  EXPECT_TRUE(std::regex_match(contentType, m, std::regex("multipart/byteranges; boundary=(\\S+)")))
      << contentType;
  const std::string delimiter = "--" + m[1].str();
  std::vector<Part> parts;
  size_t pos = 0;
  // The first delimiter stands at the very start of the body; the later ones follow a line break
  // that belongs to the delimiter and not to the data.
  if (body.compare(0, delimiter.size() + 2, delimiter + "\r\n") != 0) return parts;
  pos = delimiter.size() + 2;
  while (true) {
    const size_t headersEnd = body.find("\r\n\r\n", pos);
    if (headersEnd == std::string::npos) return parts;
    Part part;
    std::istringstream lines(body.substr(pos, headersEnd - pos));
    for (std::string line; std::getline(lines, line);) {
      // getline splits at "\n" and leaves the "\r" of each header line behind.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // 14 and 15 are the lengths of the two prefixes, blank included.
      if (line.starts_with("Content-Type: ")) part.contentType = line.substr(14);
      if (line.starts_with("Content-Range: ")) part.contentRange = line.substr(15);
    }
    std::smatch r;
    if (!std::regex_match(part.contentRange, r, std::regex("bytes (\\d+)-(\\d+)/(\\d+)"))) {
      return parts;
    }
    // Both positions are inclusive: "bytes 0-9/200000" means 10 bytes. Taking the data by this
    // length, not by searching for the next delimiter, also proves that the stated range matches
    // the bytes sent.
    const size_t length = std::stoul(r[2]) - std::stoul(r[1]) + 1;
    part.data = body.substr(headersEnd + 4, length);
    parts.push_back(part);
    pos = headersEnd + 4 + length;
    // A part longer or shorter than its Content-Range says puts something else here, and the empty
    // result fails the caller's count.
    if (body.compare(pos, delimiter.size() + 2, "\r\n" + delimiter) != 0) return {};
    pos += delimiter.size() + 2;
    // The closing delimiter must end the body exactly; bytes after it fall through to the next
    // check and give an empty result.
    if (body.compare(pos, 4, "--\r\n") == 0 && pos + 4 == body.size()) return parts;
    if (body.compare(pos, 2, "\r\n") != 0) return {};
    pos += 2;
  }
}

class PreviewServerTest : public ::testing::Test {
 protected:
  // The file has to exist before it is registered, since registration checks the path. The token's
  // life starts at t0_.
  void SetUp() override {
    path_ = dir_.file("pattern.pdf");
    writeFile(path_, bytes_, kModified);
    auto url = openPDFPreviewURLAt(tokens(), nullptr, path_.string(), t0_);
    ASSERT_TRUE(url) << url.error().message;
    url_ = *url;
  }

  PreviewAnswer get(HeaderList headers = {}, std::string method = "GET",
                    PreviewClock::time_point at = {}) {
    // A member such as t0_ cannot be a default argument, so a default-constructed time point
    // stands for it.
    return servePDFPreview(tokens(), {std::move(method), url_, std::move(headers)},
                           at == PreviewClock::time_point{} ? t0_ : at);
  }

  testing::FixtureDir dir_;
  std::filesystem::path path_;
  const std::string bytes_ = patternBytes(kFileSize);
  // Each call makes a new handle on the same mutex and map, so tokens registered through one are
  // found through another.
  PreviewTokens tokens() { return {stateMu_, tokens_}; }

  std::mutex stateMu_;
  PreviewTokenMap tokens_;
  const PreviewClock::time_point t0_ = PreviewClock::now();
  std::string url_;
};

TEST_F(PreviewServerTest, ServesTheWholeFileWithItsHeaders) {
  const auto a = get();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(header(a, "Content-Type"), "application/pdf");
  EXPECT_EQ(header(a, "Accept-Ranges"), "bytes");
  EXPECT_EQ(header(a, "Cache-Control"), "no-store");
  EXPECT_EQ(header(a, "Content-Length"), std::to_string(kFileSize));
  EXPECT_EQ(header(a, "Last-Modified"), kModifiedText);
  EXPECT_EQ(bodyOf(a.body), bytes_);

  const auto head = get({}, "HEAD");
  EXPECT_EQ(head.status, 200);
  // HEAD must report the headers of the GET, Content-Length of the full file included, although it
  // sends no body.
  EXPECT_EQ(head.headers, a.headers);
  EXPECT_EQ(head.body.size(), 0u);

  // The lower-case name also checks that header names are matched without regard to case.
  const auto headRange = get({{"range", "bytes=10-19"}}, "HEAD");
  EXPECT_EQ(headRange.status, 206);
  EXPECT_EQ(header(headRange, "Content-Length"), "10");
  EXPECT_EQ(headRange.body.size(), 0u);
}

TEST_F(PreviewServerTest, AnswersSingleRanges) {
  // first and last are the inclusive positions expected in the answer. The range 65530-131080
  // crosses both 65536 and 131072, multiples of the 64 KiB streaming chunk.
  struct Case {
    std::string_view range;
    size_t first, last;
  } cases[] = {
      {"bytes=0-1023", 0, 1023},
      {"bytes=-500", kFileSize - 500, kFileSize - 1},
      {"bytes=199000-", 199000, kFileSize - 1},
      {"bytes=199990-300000", 199990, kFileSize - 1},  // clipped at the end
      {"bytes=-999999", 0, kFileSize - 1},             // suffix longer than the file
      {"bytes=65530-131080", 65530, 131080},           // across streamed chunks
      {"BYTES= 7-7 ", 7, 7},
  };
  for (const auto& c : cases) {
    const auto a = get({{"Range", std::string(c.range)}});
    EXPECT_EQ(a.status, 206) << c.range;
    EXPECT_EQ(header(a, "Content-Range"), fmt::format("bytes {}-{}/{}", c.first, c.last, kFileSize))
        << c.range;
    EXPECT_EQ(header(a, "Content-Length"), std::to_string(c.last - c.first + 1)) << c.range;
    EXPECT_EQ(header(a, "Content-Type"), "application/pdf") << c.range;
    EXPECT_EQ(bodyOf(a.body), bytes_.substr(c.first, c.last - c.first + 1)) << c.range;
  }
}

TEST_F(PreviewServerTest, AnswersSeveralRangesAsMultipart) {
  // The ranges ask for 10 + 65536 + 5 bytes, well below the file size, so they are not traded for
  // the whole file. The blank after the first comma is deliberate input.
  const auto a = get({{"Range", "bytes=0-9, 100000-165535,-5"}});
  ASSERT_EQ(a.status, 206);
  const std::string body = bodyOf(a.body);
  // The length covers the delimiters and part headers too, not just the file bytes.
  EXPECT_EQ(header(a, "Content-Length"), std::to_string(body.size()));
  const auto parts = parseMultipart(header(a, "Content-Type"), body);
  // Stops the test on a wrong count, because the loop below indexes expected by the part number.
  ASSERT_EQ(parts.size(), 3u) << body.substr(0, 200);
  const std::pair<size_t, size_t> expected[] = {{0, 9}, {100000, 165535}, {199995, 199999}};
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto [first, last] = expected[i];
    EXPECT_EQ(parts[i].contentType, "application/pdf");
    EXPECT_EQ(parts[i].contentRange, fmt::format("bytes {}-{}/{}", first, last, kFileSize));
    EXPECT_EQ(parts[i].data, bytes_.substr(first, last - first + 1)) << i;
  }
}

TEST_F(PreviewServerTest, RefusesRangesOutsideTheFileOrUnreadable) {
  struct Case {
    std::string_view range;
    int status;
    std::string_view body;  // for 416
  } cases[] = {
      {"bytes=200000-", 416, "requested range not satisfiable\n"},
      {"bytes=200000-200010, 300000-", 416, "requested range not satisfiable\n"},
      {"bytes=-0", 416, "requested range not satisfiable\n"},
      {"bytes=5-3", 416, "invalid range\n"},
      {"bytes=abc", 416, "invalid range\n"},
      {"bytes=1-2-3", 416, "invalid range\n"},
      {"bytes=", 416, "invalid range\n"},
      {"bytes=+1-2", 416, "invalid range\n"},
      {"items=0-5", 416, "invalid range\n"},
      // Overlapping ranges asking for more than the file: the file itself is sent.
      {"bytes=0-,0-", 200, ""},
      // One satisfiable range among unsatisfiable ones is answered.
      {"bytes=300000-, 5-6", 206, ""},
  };
  // Both kinds of 416 state the file size in Content-Range and differ in their text. In the 206
  // case one range survives, so the body is the bare bytes 5 and 6 without multipart framing.
  for (const auto& c : cases) {
    const auto a = get({{"Range", std::string(c.range)}});
    EXPECT_EQ(a.status, c.status) << c.range;
    if (c.status == 416) {
      EXPECT_EQ(header(a, "Content-Range"), "bytes */200000") << c.range;
      EXPECT_EQ(header(a, "Content-Type"), "text/plain; charset=utf-8") << c.range;
      EXPECT_EQ(bodyOf(a.body), c.body) << c.range;
    } else if (c.status == 200) {
      EXPECT_EQ(bodyOf(a.body), bytes_) << c.range;
    } else {
      EXPECT_EQ(bodyOf(a.body), bytes_.substr(5, 2)) << c.range;
    }
  }
}

TEST_F(PreviewServerTest, JudgesConditionsOnTheModificationTime) {
  // One second before kModified, the smallest step an HTTP date can express, so the comparisons
  // are tested right at their edge.
  constexpr std::string_view kEarlier = "Sun, 06 Nov 1994 08:49:36 GMT";
  struct Case {
    std::string_view name;
    HeaderList headers;
    int status;
  } cases[] = {
      {"IMS equal", {{"If-Modified-Since", std::string(kModifiedText)}}, 304},
      {"IMS later", {{"If-Modified-Since", "Mon, 07 Nov 1994 00:00:00 GMT"}}, 304},
      {"IMS RFC 850 form", {{"If-Modified-Since", "Sunday, 06-Nov-94 08:49:37 GMT"}}, 304},
      {"IMS asctime form", {{"If-Modified-Since", "Sun Nov  6 08:49:37 1994"}}, 304},
      {"IMS earlier", {{"If-Modified-Since", std::string(kEarlier)}}, 200},
      {"IMS unreadable", {{"If-Modified-Since", "yesterday"}}, 200},
      {"IMS impossible date", {{"If-Modified-Since", "Sun, 31 Feb 1994 08:49:37 GMT"}}, 200},
      {"INM star", {{"If-None-Match", "*"}}, 304},
      {"INM tag outweighs IMS",
       {{"If-None-Match", "\"abc\""}, {"If-Modified-Since", std::string(kModifiedText)}},
       200},
      {"If-Match tag", {{"If-Match", "\"abc\""}}, 412},
      {"If-Match star", {{"If-Match", "*"}}, 200},
      {"IUS earlier", {{"If-Unmodified-Since", std::string(kEarlier)}}, 412},
      {"IUS equal", {{"If-Unmodified-Since", std::string(kModifiedText)}}, 200},
      {"If-Range date matches",
       {{"Range", "bytes=0-9"}, {"If-Range", std::string(kModifiedText)}},
       206},
      {"If-Range date differs", {{"Range", "bytes=0-9"}, {"If-Range", std::string(kEarlier)}}, 200},
      {"If-Range tag", {{"Range", "bytes=0-9"}, {"If-Range", "\"abc\""}}, 200},
  };
  // Unreadable and impossible dates expect 200 because such a condition is ignored. A failed
  // If-Range also expects 200 with all bytes, although a Range was sent.
  for (const auto& c : cases) {
    const auto a = get(c.headers);
    EXPECT_EQ(a.status, c.status) << c.name;
    // A 304 has no body and so no Content-Type, but it still states Last-Modified.
    if (c.status == 304) {
      EXPECT_EQ(a.body.size(), 0u) << c.name;
      EXPECT_FALSE(headerValue(a.headers, "Content-Type")) << c.name;
      EXPECT_EQ(header(a, "Last-Modified"), kModifiedText) << c.name;
    }
    if (c.status == 200) {
      EXPECT_EQ(bodyOf(a.body), bytes_) << c.name;
    }
  }
}

TEST_F(PreviewServerTest, AnswersTokenPathsAndMethods) {
  // The bare token, without the URL prefix; one case below shows that a path made of it alone is
  // served too.
  const std::string token = url_.substr(kPreviewURLPrefix.size());
  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string_view body;  // for errors
  } cases[] = {
      {"GET", url_ + "/", 200, ""},
      {"GET", "/" + token, 200, ""},
      {"GET", url_ + "/extra", 404, "404 page not found\n"},
      {"GET", std::string(kPreviewURLPrefix), 404, "404 page not found\n"},
      {"GET", std::string(kPreviewURLPrefix) + std::string(32, '0'), 404, "404 page not found\n"},
      {"POST", url_, 405, "method not allowed\n"},
      {"PUT", "/nothing/here", 405, "method not allowed\n"},
      {"get", url_, 405, "method not allowed\n"},
  };
  // The PUT to an unknown path expects 405 and not 404, so the method is judged before the path.
  // Methods are case-sensitive, hence the refusal of "get".
  for (const auto& c : cases) {
    const auto a = servePDFPreview(tokens(), {c.method, c.path, {}}, t0_);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path;
    if (c.status == 200) {
      EXPECT_EQ(a.body.size(), kFileSize) << c.path;
    } else {
      EXPECT_EQ(header(a, "Content-Type"), "text/plain; charset=utf-8") << c.path;
      EXPECT_EQ(bodyOf(a.body), c.body) << c.method << " " << c.path;
    }
  }
}

TEST_F(PreviewServerTest, TokenLifeSlidesWithEveryUse) {
  // This use at 1 h 30 min carries the two-hour life on to 3 h 30 min, which is why the request at
  // 3 h still succeeds; that one in turn reaches 5 h.
  EXPECT_EQ(get({}, "HEAD", t0_ + 90min).status, 200);
  EXPECT_EQ(get({}, "HEAD", t0_ + 3h).status, 200);  // past the first two hours
  EXPECT_TRUE(
      lookupPDFPreviewToken(tokens(), url_.substr(kPreviewURLPrefix.size()), t0_ + 4h + 59min));
  // Left unused for longer than its life.
  const auto late = get({}, "GET", t0_ + 7h + 1s);
  // The request came 2 h 1 min 1 s after the lookup at 4 h 59 min, so the token is dead even if
  // that lookup renewed it.
  EXPECT_EQ(late.status, 404);
  EXPECT_EQ(bodyOf(late.body), "404 page not found\n");
  std::lock_guard lock(stateMu_);
  EXPECT_TRUE(tokens_.empty());  // purged by that lookup
}

TEST_F(PreviewServerTest, EveryCallMakesAnotherTokenAndCreationPurgesDeadOnes) {
  // The blank before the path and the newline after it must be trimmed, or the file would not be
  // found.
  auto second = openPDFPreviewURLAt(tokens(), nullptr, " " + path_.string() + "\n", t0_ + 1h);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_NE(*second, url_);
  EXPECT_TRUE(std::regex_match(*second, std::regex("/__tarvex_pdf__/[0-9a-f]{32}"))) << *second;
  // Made at 1 h and used at 2 h, the second token now lives until 4 h. The next line uses the
  // first one at 1 h, so that one ends at 3 h.
  EXPECT_EQ(servePDFPreview(tokens(), {"GET", *second, {}}, t0_ + 2h).status, 200);
  EXPECT_EQ(get({}, "GET", t0_ + 1h).status, 200);

  // A creation 2 h after the first token's last use removes it, and keeps the second one.
  auto third = openPDFPreviewURLAt(tokens(), nullptr, path_.string(), t0_ + 3h + 1s);
  ASSERT_TRUE(third);
  std::lock_guard lock(stateMu_);
  // The second and the third token remain; the creation at 3 h and 1 s dropped the first.
  EXPECT_EQ(tokens_.size(), 2u);
  EXPECT_FALSE(tokens_.contains(url_.substr(kPreviewURLPrefix.size())));
}

TEST_F(PreviewServerTest, DeletedFileIsUnavailable) {
  std::filesystem::remove(path_);
  // The token is still registered here, so the text differs from the "404 page not found" of an
  // unknown token.
  const auto a = get();
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(bodyOf(a.body), "file unavailable\n");
}

// A token serves the file it was made for, not whatever sits at its path later.
TEST_F(PreviewServerTest, ServesOnlyTheRegisteredFile) {
  namespace fs = std::filesystem;
  const fs::path secret = dir_.file("secret.txt");
  std::ofstream(secret) << "not for the page";
  const fs::path other = dir_.file("other.pdf");
  writeFile(other, "another file", kModified);
  struct Case {
    std::string_view name;
    std::function<void()> swap;
  } cases[] = {
      {"a link to another file",
       [&] {
         fs::remove(path_);
         fs::create_symlink(secret, path_);
       }},
      {"another file renamed over it", [&] { fs::rename(other, path_); }},
  };
  // Both files are written anew in each round because a swap uses one up: the rename moves other
  // away, and the link takes the place of path_.
  for (const auto& c : cases) {
    writeFile(path_, bytes_, kModified);
    writeFile(other, "another file", kModified);
    // The rewritten path may hold a new file, so each round needs a token of its own.
    auto url = openPDFPreviewURLAt(tokens(), nullptr, path_.string(), t0_);
    ASSERT_TRUE(url) << c.name;
    url_ = *url;
    // Shows that the token works before the swap; otherwise a 404 afterwards would prove nothing.
    ASSERT_EQ(get().status, 200) << c.name;
    c.swap();
    const auto a = get();
    EXPECT_EQ(a.status, 404) << c.name;
    EXPECT_EQ(bodyOf(a.body), "file unavailable\n") << c.name;
    // Removes the link or the renamed file itself. Without this, the next write to path_ could go
    // through the link into secret.txt, and the link made after the loop would find its name
    // taken.
    fs::remove(path_);
  }

  // A path that was a link when registered keeps being followed to the same file.
  writeFile(other, bytes_, kModified);
  fs::create_symlink(other, path_);
  auto url = openPDFPreviewURLAt(tokens(), nullptr, path_.string(), t0_);
  ASSERT_TRUE(url);
  url_ = *url;
  EXPECT_EQ(bodyOf(get().body), bytes_);
  // An edit in place is still the same file.
  std::ofstream(other, std::ios::binary | std::ios::app) << "more";
  EXPECT_EQ(get().status, 200);
}

TEST(PreviewURL, RefusesAFifo) {
  testing::FixtureDir dir;
  const auto fifo = dir.file("pipe.pdf");
  // The owner may read and write the pipe, so the refusal comes from the kind of file and not from
  // its permissions.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::mutex mu;
  PreviewTokenMap tokens;
  // Answers at once: nothing waits for a writer that never comes.
  auto url = openPDFPreviewURLAt({mu, tokens}, nullptr, fifo.string(), PreviewClock::now());
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().kind, ErrorKind::fileSystem);
  // The Korean text says that this is not a regular file.
  EXPECT_NE(url.error().message.find("일반 파일이 아닙니다"), std::string::npos)
      << url.error().message;
  // A refused path must leave no token behind.
  EXPECT_TRUE(tokens.empty());
}

TEST(PreviewURL, RefusesWhatIsNotAPdfFile) {
  testing::FixtureDir dir;
  std::ofstream(dir.file("notes.txt")) << "text";
  std::filesystem::create_directories(dir.file("folder.pdf"));
  std::mutex mu;
  PreviewTokenMap tokens;
  // Besides the empty path, these are a wrong extension, a missing file, and a directory whose
  // name ends in .pdf.
  for (const std::string& path :
       {std::string(), dir.file("notes.txt").string(), dir.file("missing.pdf").string(),
        dir.file("folder.pdf").string()}) {
    auto url = openPDFPreviewURLAt({mu, tokens}, nullptr, path, PreviewClock::now());
    ASSERT_FALSE(url) << path;
    // The expected error is taken from validatePDFPath itself, so this test fixes that the error
    // is passed on unchanged, not how it is worded.
    EXPECT_EQ(url.error().kind, pdf::validatePDFPath(path).error().kind) << path;
    EXPECT_EQ(url.error().message, pdf::validatePDFPath(path).error().message) << path;
  }
  EXPECT_TRUE(tokens.empty());
}

TEST(PreviewServerEmptyFile, AnswersRangesWithTheEmptyFile) {
  testing::FixtureDir dir;
  writeFile(dir.file("empty.pdf"), "", kModified);
  std::mutex mu;
  PreviewTokenMap tokens;
  auto url = openPDFPreviewURLAt({mu, tokens}, nullptr, dir.file("empty.pdf").string(),
                                 PreviewClock::now());
  ASSERT_TRUE(url);
  // No byte of an empty file can satisfy 0-1023, yet selectRanges returns the whole file for size
  // 0, hence 200 and not 416.
  const auto a = servePDFPreview({mu, tokens}, {"GET", *url, {{"Range", "bytes=0-1023"}}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(header(a, "Content-Length"), "0");
}

TEST(HTTPDate, WritesAndReadsTheThreeForms) {
  EXPECT_EQ(http::formatHTTPDate(kModified), kModifiedText);
  EXPECT_EQ(http::formatHTTPDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  // 2000 is a leap year although it is a century year, so this day catches a wrong leap rule.
  EXPECT_EQ(http::formatHTTPDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
  // The texts without a value differ from a good date in one respect each: another zone, a
  // one-digit day, hour 24, 29 Feb in a common year, and lower-case names. The year 70 lies above
  // the pivot of 69 and so means 1970.
  struct Case {
    std::string_view text;
    std::optional<int64_t> value;
  } cases[] = {
      {kModifiedText, kModified},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kModified},
      {"Sun Nov  6 08:49:37 1994", kModified},
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Mon, 29 Feb 1999 00:00:00 GMT", std::nullopt},
      {"sun, 06 nov 1994 08:49:37 gmt", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(http::parseHTTPDate(c.text), c.value) << c.text;
}

// Through a real cpp-httplib server, which on its own would cut every answer to the request's
// ranges: the handler's statuses, headers and bodies must arrive as they were made.
TEST_F(PreviewServerTest, ServerCarriesTheAnswersUnchanged) {
  httplib::Server server;
  // The pattern matches any path, so unknown ones reach the handler as well and get its 404
  // instead of the server's.
  server.Get(R"(/.*)", PDFPreviewHandler(tokens()));
  // The system picks a free port. Binding before the thread starts makes the port known here and
  // lets a failure end the test early.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::jthread listener([&] { server.listen_after_bind(); });
  // Locals are destroyed in reverse order: this stops the server, then the jthread joins, then the
  // server goes. Without the stop, the join would wait forever on listen_after_bind, also when an
  // ASSERT leaves the test early.
  struct StopOnExit {
    httplib::Server& server;
    ~StopOnExit() { server.stop(); }
  } stopOnExit{server};
  while (!server.is_running()) std::this_thread::sleep_for(1ms);
  httplib::Client client("127.0.0.1", port);

  // A second cut by the server would go unnoticed at offset 0, where it yields the same 1024
  // bytes; offset 5000 lies outside the body already cut, so there it would show.
  for (const size_t first : {size_t{0}, size_t{5000}}) {
    auto single = client.Get(url_, {{"Range", fmt::format("bytes={}-{}", first, first + 1023)}});
    ASSERT_TRUE(single);
    EXPECT_EQ(single->status, 206);
    // Two values would mean that the server had added its own Content-Range beside the handler's.
    EXPECT_EQ(single->get_header_value_count("Content-Range"), 1u);
    EXPECT_EQ(single->get_header_value("Content-Range"),
              fmt::format("bytes {}-{}/200000", first, first + 1023));
    // The adapter drops the handler's Content-Length when there is a body, as the server writes
    // one itself.
    EXPECT_EQ(single->get_header_value_count("Content-Length"), 1u);
    EXPECT_EQ(single->body, bytes_.substr(first, 1024));
  }

  auto whole = client.Get(url_);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  // 200000 bytes need at least four calls of the content provider, at 65536 bytes or fewer each.
  EXPECT_EQ(whole->body, bytes_);

  auto multi = client.Get(url_, {{"Range", "bytes=0-9,150000-199999"}});
  ASSERT_TRUE(multi);
  EXPECT_EQ(multi->status, 206);
  const auto parts = parseMultipart(multi->get_header_value("Content-Type"), multi->body);
  ASSERT_EQ(parts.size(), 2u);
  // The second range runs to the last byte, so substr without a length gives its data.
  EXPECT_EQ(parts[1].data, bytes_.substr(150000));

  auto outside = client.Get(url_, {{"Range", "bytes=200000-"}});
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, 416);
  EXPECT_EQ(outside->get_header_value("Content-Range"), "bytes */200000");
  EXPECT_EQ(outside->body, "requested range not satisfiable\n");

  // If the server applied this range to the error text, just "404 " would arrive.
  auto unknown = client.Get(std::string(kPreviewURLPrefix) + "nope", {{"Range", "bytes=0-3"}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(unknown->body, "404 page not found\n");

  // cpp-httplib routes HEAD to the GET handlers. The answer's body is empty, so the adapter copies
  // all headers, and the length of 100 comes from the handler and not from a provider.
  auto head = client.Head(url_, {{"Range", "bytes=-100"}});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 206);
  EXPECT_EQ(head->get_header_value("Content-Length"), "100");
  EXPECT_EQ(head->get_header_value("Content-Range"), "bytes 199900-199999/200000");
}

}  // namespace
}  // namespace tarvex::rendering
