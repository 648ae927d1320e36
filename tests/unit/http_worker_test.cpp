// The worker's agent, flags, header text and cookie gathering, as tables.
#include <windows.h>
#include <wininet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/http_worker.h"

namespace {

// http_user_agent returns this agent when the caller's headers have no User-Agent line, as the
// first two expectations show.
const std::string kAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; "
    ".NET CLR 3.5.21022)";
const std::string kAcceptLine =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
const std::string kLanguageLine = "Accept-Language: zh-cn\r\n";
const std::string kUrl = "http://h/p";
// This repeats kUrl, so it is the Referer line added when the caller gives none.
const std::string kRefererLine = "Referer: http://h/p\r\n";

TEST(HttpWorker, UserAgent) {
    EXPECT_EQ(http_user_agent(""), kAgent);
    EXPECT_EQ(http_user_agent("X: 1\r\n"), kAgent);
    // The header name matches in any case, and the spaces around the value are trimmed: "  Mine/1
    // " gives "Mine/1".
    EXPECT_EQ(http_user_agent("user-agent:  Mine/1 \r\nX: 1\r\n"), "Mine/1");
    // The last line without its CR LF: nothing ends the value, so the agent is empty.
    EXPECT_EQ(http_user_agent("X: 1\r\nUser-Agent: Mine/1"), "");
}

struct FlagsCase {
    const char* name;
    bool https;
    std::string cookies;
    bool redirects;
    // This is the full flag mask expected for the three inputs above.
    DWORD want;
};

class FlagsTest : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(FlagsTest, Flags) {
    // The flags depend only on the scheme, on whether the cookie text has any non-blank character,
    // and on whether redirects are followed.
    EXPECT_EQ(http_request_flags(GetParam().https, GetParam().cookies, GetParam().redirects), GetParam().want);
}

// This is the mask for plain HTTP with no cookies and redirects followed. The other HTTP cases add
// bits to it.
const DWORD kPlain = 0x80000000u | 0x10u | 0x4000u;

// Non-blank cookies add 0x80000, and redirects=false adds 0x200000, so Both expects kPlain |
// 0x80000 | 0x200000. Cookies of only spaces count as none. For HTTPS the mask is 0x800000 alone,
// whatever the cookies or redirect setting.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlagsTest,
    ::testing::Values(FlagsCase{"Plain", false, "", true, kPlain},
                      FlagsCase{"PlainWithCookies", false, "a=1", true, kPlain | 0x80000u},
                      FlagsCase{"BlankCookiesAreNone", false, "   ", true, kPlain},
                      FlagsCase{"NoRedirect", false, "", false, kPlain | 0x200000u},
                      FlagsCase{"Both", false, "a=1", false, kPlain | 0x80000u | 0x200000u},
                      FlagsCase{"HttpsAlone", true, "a=1", false, 0x800000u},
                      FlagsCase{"HttpsPlain", true, "", true, 0x800000u}),
    [](const ::testing::TestParamInfo<FlagsCase>& i) { return std::string(i.param.name); });

struct HeadersCase {
    const char* name;
    std::string headers;
    bool post;
    std::string post_data;
    std::string cookies;
    std::string want;
};

class HeadersTest : public ::testing::TestWithParam<HeadersCase> {};

TEST_P(HeadersTest, Headers) {
    const HeadersCase& c = GetParam();
    EXPECT_EQ(http_request_headers(c.headers, kUrl, c.post, c.post_data, c.cookies), c.want);
}

// Defaults follow the caller's text in the order Accept, Referer, Accept-Language. No line end is
// added when the caller's text lacks one: "X: 1" runs straight into "Accept: ...". Any header
// starting with Accept, such as Accept-Encoding, replaces the default Accept. A trailing
// "RefererNo" is dropped and stops the default Referer. Cookies, even blank ones, add a Cookie
// line plus an empty line. A POST with data adds Content-Type, and adds Content-Length unless the
// caller gave one in any case: "abc" gives 3. A GET ignores post data.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadersTest,
    ::testing::Values(
        HeadersCase{"Defaults", "", false, "", "", kAcceptLine + kRefererLine + kLanguageLine},
        HeadersCase{"NoFinalLineEnd", "X: 1", false, "", "", "X: 1" + kAcceptLine + kRefererLine + kLanguageLine},
        HeadersCase{"AcceptEncodingCountsAsAccept", "Accept-Encoding: gzip\r\n", false, "", "",
                    "Accept-Encoding: gzip\r\n" + kRefererLine + kLanguageLine},
        HeadersCase{"RefererNoRemoved", "X: 1\r\nRefererNo", false, "", "", "X: 1\r\n" + kAcceptLine + kLanguageLine},
        HeadersCase{"RefererKept", "Referer: r\r\n", false, "", "", "Referer: r\r\n" + kAcceptLine + kLanguageLine},
        HeadersCase{"CookieLineWithEmptyLine", "", false, "", "a=1",
                    kAcceptLine + kRefererLine + kLanguageLine + "Cookie: a=1\r\n\r\n"},
        HeadersCase{"BlankCookiesStillSent", "", false, "", "  ",
                    kAcceptLine + kRefererLine + kLanguageLine + "Cookie:   \r\n\r\n"},
        HeadersCase{"PostWithData", "", true, "abc", "",
                    kAcceptLine + kRefererLine + kLanguageLine +
                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n"},
        HeadersCase{"PostWithoutData", "", true, "", "", kAcceptLine + kRefererLine + kLanguageLine},
        HeadersCase{"PostKeepsCallersLength", "content-length: 3\r\n", true, "abc", "",
                    "content-length: 3\r\n" + kAcceptLine + kRefererLine + kLanguageLine +
                        "Content-Type: application/x-www-form-urlencoded\r\n"},
        HeadersCase{"GetIgnoresPostData", "", false, "abc", "", kAcceptLine + kRefererLine + kLanguageLine}),
    [](const ::testing::TestParamInfo<HeadersCase>& i) { return std::string(i.param.name); });

// Each Set-Cookie line gives its "name=value;" in the returned text, joined in order, and other
// header lines are skipped. Each such line also pushes one CookieToStore: name before '=', data
// after it, attributes included.
TEST(HttpWorker, SetCookies) {
    std::vector<CookieToStore> store;
    EXPECT_EQ(gather_set_cookies("HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nX: y\r\n"
                                 "Set-Cookie: b=2; path=/x\r\n\r\n",
                                 &store),
              "a=1;b=2;");
    ASSERT_EQ(store.size(), 2u);
    EXPECT_EQ(store[0].name, "a");
    EXPECT_EQ(store[0].data, "1; path=/");
    EXPECT_EQ(store[1].name, "b");
    EXPECT_EQ(store[1].data, "2; path=/x");
}

TEST(HttpWorker, SetCookieWithoutSemicolon) {
    std::vector<CookieToStore> store;
    // With no ';' the value "3" is both the gathered text and the stored data.
    EXPECT_EQ(gather_set_cookies("HTTP/1.1 200 OK\r\nSet-Cookie: c=3\r\n\r\n", &store), "c=3;");
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].name, "c");
    EXPECT_EQ(store[0].data, "3");
}

TEST(HttpWorker, NoSetCookie) {
    std::vector<CookieToStore> store;
    EXPECT_EQ(gather_set_cookies("HTTP/1.1 200 OK\r\nX: 1\r\n\r\n", &store), "");
    // An empty response and one with no Set-Cookie give empty text, and neither call adds to
    // store.
    EXPECT_EQ(gather_set_cookies("", &store), "");
    EXPECT_TRUE(store.empty());
}

struct RedirectTargetCase {
    const char* name;
    std::string from, location;
    bool followed;
    // This is the expected new URL. It is checked only when followed is true.
    std::string to;
};

class RedirectTargetTest : public ::testing::TestWithParam<RedirectTargetCase> {};

TEST_P(RedirectTargetTest, Target) {
    // The output starts as "untouched" so the test can check that a refused redirect leaves it
    // unwritten.
    std::string to = "untouched";
    EXPECT_EQ(http_redirect_target(GetParam().from, GetParam().location, &to), GetParam().followed);
    EXPECT_EQ(to, GetParam().followed ? GetParam().to : "untouched");
}

// "/c" keeps the scheme, host and port (h:81) and replaces the path and query. "c?d=2" replaces
// only the last path segment, so "/a/b" becomes "/a/c?d=2". Absolute http and https targets are
// taken whole, with the scheme lowercased, but HTTPS may not go down to HTTP. Other schemes and
// empty or blank targets are refused. Any byte below 0x20, or 0x7F, is refused, while bytes of
// 0x80 and above pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedirectTargetTest,
    ::testing::Values(
        RedirectTargetCase{"AbsolutePath", "http://h:81/a/b?x=1", "/c", true, "http://h:81/c"},
        RedirectTargetCase{"RelativePath", "http://h/a/b", "c?d=2", true, "http://h/a/c?d=2"},
        RedirectTargetCase{"OtherHost", "http://h/a", "http://g/b", true, "http://g/b"},
        RedirectTargetCase{"UpToHttps", "http://h/a", "https://h/b", true, "https://h/b"},
        RedirectTargetCase{"HttpsToHttps", "https://h/a", "https://g/b", true, "https://g/b"},
        RedirectTargetCase{"HttpsDownToHttp", "https://h/a", "http://h/b", false, ""},
        RedirectTargetCase{"HttpsRelativeStaysHttps", "https://h/a", "/b", true, "https://h/b"},
        RedirectTargetCase{"SchemeInCapitals", "http://h/a", "HTTP://g/b", true, "http://g/b"},
        RedirectTargetCase{"Ftp", "http://h/a", "ftp://h/b", false, ""},
        RedirectTargetCase{"File", "http://h/a", "file:///C:/boot.ini", false, ""},
        RedirectTargetCase{"CarriageReturn", "http://h/a", "/good?id=x\rX-Injected:%20yes", false, ""},
        RedirectTargetCase{"LineFeed", "http://h/a", "/b\nX: 1", false, ""},
        RedirectTargetCase{"Tab", "http://h/a", "/b\tc", false, ""},
        RedirectTargetCase{"ControlByte", "http://h/a", "/b\x01", false, ""},
        RedirectTargetCase{"Del", "http://h/a", "/b\x7F", false, ""},
        RedirectTargetCase{"ChineseIsNoControlByte", "http://h/a", "/\xD6\xD0\xCE\xC4", true, "http://h/\xD6\xD0\xCE\xC4"},
        RedirectTargetCase{"Empty", "http://h/a", "", false, ""},
        RedirectTargetCase{"Blank", "http://h/a", "  ", false, ""}),
    [](const ::testing::TestParamInfo<RedirectTargetCase>& i) { return std::string(i.param.name); });

struct RedirectPortCase {
    const char* name;
    std::string target;
    // This is the expected port, where -1 means the port is refused.
    int32_t port;
};

class RedirectPortTest : public ::testing::TestWithParam<RedirectPortCase> {};

TEST_P(RedirectPortTest, Port) { EXPECT_EQ(http_redirect_port(GetParam().target), GetParam().port); }

// With no port, or an empty one after ':', the scheme default applies: 80 or 443. Only 1 to 65535
// are accepted. 65616 is refused rather than wrapped, since 65616 - 65536 would be 80. A colon in
// the path or query is no port, and the port is read after "u:p@".
INSTANTIATE_TEST_SUITE_P(
    Cases, RedirectPortTest,
    ::testing::Values(RedirectPortCase{"Http", "http://h/x", 80}, RedirectPortCase{"Https", "https://h/x", 443},
                      RedirectPortCase{"HttpsNamed", "https://h:8443/", 8443},
                      RedirectPortCase{"HttpNamedNoPath", "http://h:81", 81},
                      RedirectPortCase{"EmptyIsTheDefault", "http://h:/x", 80},
                      RedirectPortCase{"Highest", "http://h:65535/", 65535},
                      RedirectPortCase{"OnePast", "http://h:65536/", -1},
                      RedirectPortCase{"WouldWrapTo80", "https://h:65616/", -1},
                      RedirectPortCase{"Huge", "http://h:99999999999999999999/", -1},
                      RedirectPortCase{"Zero", "http://h:0/", -1},
                      RedirectPortCase{"NotDigits", "http://h:8x/", -1},
                      RedirectPortCase{"ColonInTheQuery", "http://h?a=b:1", 80},
                      RedirectPortCase{"ColonInThePath", "https://h/a:1", 443},
                      RedirectPortCase{"AfterUserAndPassword", "http://u:p@h:82/", 82}),
    [](const ::testing::TestParamInfo<RedirectPortCase>& i) { return std::string(i.param.name); });

TEST(HttpWorker, RedirectStatusesAndMethods) {
    // Only 301, 302, 303, 307 and 308 count as redirects. 300, 304, 305 and 306 do not.
    for (DWORD status : {301u, 302u, 303u, 307u, 308u}) EXPECT_TRUE(is_http_redirect_status(status)) << status;
    for (DWORD status : {0u, 200u, 300u, 304u, 305u, 306u, 309u, 404u})
        EXPECT_FALSE(is_http_redirect_status(status)) << status;
    // 301, 302 and 303 turn a POST into a GET. 307 and 308 keep the method, and a GET stays a GET.
    EXPECT_EQ(http_redirect_method(301, "POST"), "GET");
    EXPECT_EQ(http_redirect_method(302, "POST"), "GET");
    EXPECT_EQ(http_redirect_method(303, "POST"), "GET");
    EXPECT_EQ(http_redirect_method(307, "POST"), "POST");
    EXPECT_EQ(http_redirect_method(308, "POST"), "POST");
    EXPECT_EQ(http_redirect_method(307, "GET"), "GET");
}

}  // namespace
