/*
 * Checks the version and address helpers with tables of inputs and expected results, each run
 * through one loop that prints the failing input. The expected messages are spelled out in full,
 * so they pin both the wording and which rule refuses an address first. No network is needed, as
 * the functions only look at text.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "update/update_url.hpp"
#include "update/update_versions.hpp"

namespace tarvex::update {
namespace {

TEST(UpdateVersions, CompareAsThreeNumbersWithTheSuffixCut) {
  struct Case {
    std::string_view latest;
    int expected;  // compareVersions("1.0.7", latest)
  };
  const Case cases[] = {
      {"v1.0.10", -1},    // 10 > 7 as numbers, not as text
      {"1.0.7-beta", 0},  // the suffix is cut
      {"1.1", -1},        // a missing part is 0
      {" V1.0.7+build9", 0}, {"1.0.6", 1}, {"2", -1},
      {"1.0.7rc2", 0},       // the leading digits of a part only
      {"not a version", 1},  // reads as 0.0.0
  };
  for (const auto& c : cases) EXPECT_EQ(compareVersions("1.0.7", c.latest), c.expected) << c.latest;
}

TEST(UpdateVersions, SanitisedVersionsCannotLeaveAFolderOrAPathSegment) {
  // "../../etc/passwd" first loses its dot pairs, giving "//etc/passwd", and then its slashes.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" 1.0.8 ", "1.0.8"},
      {"../../etc/passwd", "etcpasswd"},
      {"..\\..\\x", "x"},
      {"./.", ""},  // the pair that removing "/" joins is removed too
      {"1.0.8-beta.1", "1.0.8-beta.1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitizeVersion(in), out) << in;
  // Each UTF-8 byte is escaped by itself, so one Hangul syllable becomes three groups: the first
  // is %ED%83%80.
  EXPECT_EQ(escapePathSegment("타르벡스 PDF"), "%ED%83%80%EB%A5%B4%EB%B2%A1%EC%8A%A4%20PDF");
  EXPECT_EQ(escapePathSegment("a/b?c"), "a%2Fb%3Fc");
}

TEST(ValidateUpdateURL, OnlyHttpsOrLoopbackHttpToAnAllowedPublicHost) {
  const std::vector<std::string> allowed = {"tarvexsoft.com", "www.tarvexsoft.com",
                                            "update.tarvexsoft.com", "localhost", "127.0.0.1",
                                            // listed, yet refused for their ranges
                                            "192.168.0.10", "169.254.169.254", "fe80::1"};
  struct Case {
    std::string_view url;
    std::string_view error;  // empty: passes
  };
  const Case cases[] = {
      {"https://www.tarvexsoft.com/api/product/tarvex_pdf/download", ""},
      {"https://WWW.TarvexSoft.COM/x", ""},
      {"http://127.0.0.1:8123/api/x", ""},
      {"http://localhost/x", ""},
      {"https://update.tarvexsoft.com:3099/api", ""},
      {"http://www.tarvexsoft.com/x",
       "암호화되지 않은 연결(http)은 이 컴퓨터(루프백) 주소에만 허용됩니다: www.tarvexsoft.com"},
      {"http://192.168.0.10/update.zip", "차단된 사설 IP: 192.168.0.10"},
      {"https://10.1.2.3/", "차단된 사설 IP: 10.1.2.3"},
      {"https://[::ffff:192.168.0.10]/", "차단된 사설 IP: ::ffff:192.168.0.10"},
      {"https://169.254.169.254/latest", "차단된 IP 범위: 169.254.169.254"},
      {"https://[fe80::1]/", "차단된 IP 범위: fe80::1"},
      {"https://evil.example/x.zip", "허용되지 않는 업데이트 서버: evil.example"},
      {"https://www.tarvexsoft.com.evil.example/",
       "허용되지 않는 업데이트 서버: www.tarvexsoft.com.evil.example"},
      {"http://127.0.0.2/", "허용되지 않는 업데이트 서버: 127.0.0.2"},
      {"https://www.tarvexsoft.com@evil.example/", "허용되지 않는 업데이트 서버: evil.example"},
      {"ftp://www.tarvexsoft.com/x", "허용되지 않는 스킴: ftp"},
      {"file:///etc/passwd", "허용되지 않는 스킴: file"},
  };
  for (const auto& c : cases) {
    const auto st = validateUpdateURL(c.url, allowed);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the expectation fails, which is when an error
      // exists to read.
      EXPECT_TRUE(st.has_value()) << c.url << ": " << st.error().message;
    } else {
      // Has to be ASSERT: the lines after it read the error, which a successful result does not
      // have. A failure here ends the whole test, leaving later cases unrun.
      ASSERT_FALSE(st.has_value()) << c.url;
      EXPECT_EQ(st.error().kind, ErrorKind::invalidArgument);
      EXPECT_EQ(st.error().message, c.error) << c.url;
    }
  }
  const auto notURL = validateUpdateURL("not a url", allowed);
  ASSERT_FALSE(notURL.has_value());
  EXPECT_EQ(notURL.error().kind, ErrorKind::invalidArgument);
  // Only the prefix is compared, because the rest is libcurl's own wording.
  EXPECT_TRUE(notURL.error().message.starts_with("잘못된 URL: ")) << notURL.error().message;
}

}  // namespace
}  // namespace tarvex::update
