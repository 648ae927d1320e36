// The HTTP client through WinInet against the loopback test server.
#include <windows.h>
#include <wininet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/http_carrier.h"
#include "http/http_client.h"
#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

namespace {

const char kDefaultAgent[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; "
    ".NET CLR 3.5.21022)";
const char kDefaultAccept[] =
    "image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";

HttpResponse ok(const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpResponse r;
    r.body = body;
    r.headers = std::move(headers);
    return r;
}

// Waits (up to 15 s) until every worker has let go of its carrier.
bool workers_ended() {
    for (int i = 0; i < 1500; ++i) {
        if (HttpCarrier::alive() == 0) return true;
        Sleep(10);
    }
    return false;
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(HttpRequestUrl, SchemeRule) {
    EXPECT_EQ(http_request_url("http://h/x"), "http://h/x");
    EXPECT_EQ(http_request_url("https://h/x"), "https://h/x");
    EXPECT_EQ(http_request_url("h/x"), "http://h/x");
    EXPECT_EQ(http_request_url("HTTP://h/x"), "http://HTTP://h/x");
    EXPECT_EQ(http_request_url(" http://h"), "http:// http://h");
    EXPECT_EQ(http_request_url("ftp://h"), "http://ftp://h");
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start([this](const HttpRequest& r) { return answer(r); })); }
    void TearDown() override {
        server_.stop();
        EXPECT_TRUE(workers_ended());
    }
    virtual HttpResponse answer(const HttpRequest& r) {
        if (r.target == "/redirect") {
            HttpResponse m = ok("moved", {{"Location", server_.url("/final")}});
            m.status = 302;
            m.reason = "Found";
            return m;
        }
        if (r.target == "/final") return ok("final");
        // Redirects: a loop onto itself (slow: each answer after 300 ms), a chain of N
        // hops down to "final", one to another scheme, and the answers to a POST.
        if (r.target == "/loop") return moved(302, "/loop");
        if (r.target == "/slowloop") {
            HttpResponse m = moved(302, server_.url("/slowloop"));
            m.delay_ms = 300;
            return m;
        }
        if (r.target.rfind("/hop/", 0) == 0) {
            const int left = std::atoi(r.target.c_str() + 5);
            return left == 0 ? ok("final") : moved(302, "/hop/" + std::to_string(left - 1));
        }
        if (r.target == "/to-ftp") return moved(302, "ftp://127.0.0.1/x");
        if (r.target == "/to-cr") return moved(302, "/final?id=x\rX-Injected:%20yes");
        if (r.target == "/to-control") return moved(302, "/final?id=x\x01y");
        if (r.target == "/to-del") return moved(302, "/final\x7F");
        if (r.target == "/to-big-port") return moved(302, "http://127.0.0.1:" + std::to_string(server_.port() + 65536) + "/final");
        if (r.target == "/see-other") return moved(303, "/echo");
        if (r.target == "/temporary") return moved(307, "/echo");
        if (r.target == "/echo") return ok(r.method + " " + r.body);
        if (r.target == "/zero") return ok(std::string("ab\0cd", 5));
        if (r.target == "/utf8") return ok("\xE4\xB8\xAD\xE6\x96\x87");
        if (r.target == "/big5") return ok("\xA4\xA4");
        if (r.target == "/silent") {
            HttpResponse s;
            s.never_answer = true;
            return s;
        }
        if (r.target == "/late") {
            HttpResponse s = ok("late", {{"Set-Cookie", "qlate=1; path=/"}});
            s.delay_ms = 3000;
            return s;
        }
        if (r.target == "/slow") {
            HttpResponse s = ok("slow");
            s.delay_ms = 400;
            return s;
        }
        return ok("hello");
    }
    static HttpResponse moved(int status, const std::string& location) {
        HttpResponse m = ok("moved", {{"Location", location}});
        m.status = status;
        m.reason = "Moved";
        return m;
    }
    HttpRequest only_request() {
        auto all = server_.requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? HttpRequest() : all[0];
    }
    LocalHttpServer server_;
};

TEST_F(HttpClientTest, GetSendsTheDefaultLines) {
    HttpRequestOptions o;
    o.url = server_.url("/a/b?c=1");
    std::string headers = "before", cookies = "before";
    o.response_headers_out = &headers;
    o.response_cookies_out = &cookies;
    EXPECT_EQ(send_http_request(o), "hello");
    const HttpRequest r = only_request();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/a/b?c=1");
    EXPECT_EQ(r.header("User-Agent"), kDefaultAgent);
    EXPECT_EQ(r.header("Accept"), kDefaultAccept);
    EXPECT_EQ(r.header("Referer"), o.url);
    EXPECT_EQ(r.header("Accept-Language"), "zh-cn");
    EXPECT_FALSE(r.has_header("Cookie"));
    EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << headers;
    EXPECT_NE(headers.find("Content-Length: 5\r\n"), std::string::npos);
    EXPECT_EQ(cookies, "");
}

TEST_F(HttpClientTest, UrlWithoutSchemeGetsHttp) {
    HttpRequestOptions o;
    o.url = server_.url("/x").substr(7);
    EXPECT_EQ(send_http_request(o), "hello");
    EXPECT_EQ(only_request().target, "/x");
}

TEST_F(HttpClientTest, MethodOneIsPostAnyOtherIsGet) {
    HttpRequestOptions o;
    o.url = server_.url("/m");
    o.method = 2;
    o.post_data = std::string("ignored");
    EXPECT_EQ(send_http_request(o), "hello");
    EXPECT_EQ(only_request().method, "GET");
    EXPECT_EQ(only_request().body, "");
}

TEST_F(HttpClientTest, PostWithData) {
    HttpRequestOptions o;
    o.url = server_.url("/post");
    o.method = 1;
    o.post_data = std::string("a=1&b=\0z", 8);
    EXPECT_EQ(send_http_request(o), "hello");
    const HttpRequest r = only_request();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, std::string("a=1&b=\0z", 8));
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.header("Content-Length"), "8");
    EXPECT_EQ(count_of(r.raw_headers, "Content-Length"), 1);
}

TEST_F(HttpClientTest, PostWithoutDataAddsNoTypeOrLength) {
    HttpRequestOptions o;
    o.url = server_.url("/post");
    o.method = 1;
    EXPECT_EQ(send_http_request(o), "hello");
    const HttpRequest r = only_request();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, "");
    EXPECT_FALSE(r.has_header("Content-Type"));
    // WinInet itself announces the empty body of a POST; no second length line is there.
    EXPECT_LE(count_of(r.raw_headers, "Content-Length"), 1) << r.raw_headers;
    if (r.has_header("Content-Length")) {
        EXPECT_EQ(r.header("Content-Length"), "0");
    }
}

TEST_F(HttpClientTest, PostKeepsTheCallersContentLength) {
    HttpRequestOptions o;
    o.url = server_.url("/post");
    o.method = 1;
    o.headers = std::string("Content-Length: 3\r\n");
    o.post_data = std::string("xyz");
    EXPECT_EQ(send_http_request(o), "hello");
    const HttpRequest r = only_request();
    EXPECT_EQ(count_of(r.raw_headers, "Content-Length"), 1) << r.raw_headers;
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.body, "xyz");
}

TEST_F(HttpClientTest, HeaderTextWithoutFinalLineEnd) {
    HttpRequestOptions o;
    o.url = server_.url("/h");
    o.headers = std::string("X-Tail: 1");
    EXPECT_EQ(send_http_request(o), "hello");
    const HttpRequest r = only_request();
    EXPECT_EQ(r.header("X-Tail"), std::string("1Accept: ") + kDefaultAccept);
}

TEST_F(HttpClientTest, AcceptEncodingSuppressesTheAcceptLineOnly) {
    HttpRequestOptions o;
    o.url = server_.url("/h");
    o.headers = std::string("Accept-Encoding: identity\r\n");
    EXPECT_EQ(send_http_request(o), "hello");
    const HttpRequest r = only_request();
    EXPECT_EQ(r.raw_headers.find(kDefaultAccept), std::string::npos) << r.raw_headers;
    EXPECT_EQ(r.header("Accept-Language"), "zh-cn");
}

TEST_F(HttpClientTest, LowerCaseUserAgentLineBecomesTheAgent) {
    HttpRequestOptions o;
    o.url = server_.url("/h");
    o.headers = std::string("user-agent:   Qelmo-Test/2  \r\n");
    EXPECT_EQ(send_http_request(o), "hello");
    const HttpRequest r = only_request();
    EXPECT_EQ(r.raw_headers.find("Mozilla"), std::string::npos) << r.raw_headers;
    EXPECT_NE(r.raw_headers.find("Qelmo-Test/2"), std::string::npos) << r.raw_headers;
}

TEST_F(HttpClientTest, RefererNoSendsNoReferer) {
    HttpRequestOptions o;
    o.url = server_.url("/h");
    o.headers = std::string("X-A: 1\r\nRefererNo");
    EXPECT_EQ(send_http_request(o), "hello");
    const HttpRequest r = only_request();
    EXPECT_FALSE(r.has_header("Referer"));
    EXPECT_EQ(r.raw_headers.find("RefererNo"), std::string::npos) << r.raw_headers;
    EXPECT_EQ(r.header("X-A"), "1");
}

TEST_F(HttpClientTest, CallersRefererIsKept) {
    HttpRequestOptions o;
    o.url = server_.url("/h");
    o.headers = std::string("Referer: http://127.0.0.1/from\r\n");
    EXPECT_EQ(send_http_request(o), "hello");
    EXPECT_EQ(only_request().header("Referer"), "http://127.0.0.1/from");
}

TEST_F(HttpClientTest, CookieTextIsSent) {
    HttpRequestOptions o;
    o.url = server_.url("/h");
    o.cookies = std::string("k=v; k2=v2");
    EXPECT_EQ(send_http_request(o), "hello");
    EXPECT_EQ(only_request().header("Cookie"), "k=v; k2=v2");
}

TEST_F(HttpClientTest, ProxyCarriesPlainHttp) {
    // Port 9 of the loopback address is closed: only the proxy (our server) can answer.
    HttpRequestOptions o;
    o.url = "http://127.0.0.1:9/through?p=1";
    o.proxy = "127.0.0.1:" + std::to_string(server_.port());
    EXPECT_EQ(send_http_request(o), "hello");
    EXPECT_EQ(only_request().target, "http://127.0.0.1:9/through?p=1");
}

TEST_F(HttpClientTest, RequestThatCannotBeOpenedGivesEmptyResults) {
    // No host name: WinInet refuses the connection handle.
    HttpRequestOptions o;
    o.url = "http:///x";
    o.cookies = std::string("sent=1");
    std::string headers = "before", cookies = "before";
    o.response_headers_out = &headers;
    o.response_cookies_out = &cookies;
    EXPECT_EQ(send_http_request(o), "");
    EXPECT_EQ(headers, "");
    EXPECT_EQ(cookies, "");
}

TEST_F(HttpClientTest, HttpsAnywhereInTheUrlMeansPort443) {
    // The query names an https:// address, so the request goes to port 443 of the
    // loopback address, where nothing listens: the server on its own port hears nothing.
    HttpRequestOptions o;
    o.url = server_.url("/x?next=https://127.0.0.1/");
    o.timeout_seconds = 20;
    EXPECT_EQ(send_http_request(o), "");
    EXPECT_EQ(server_.connections(), 0);
}

TEST_F(HttpClientTest, RedirectFollowedWhenAllowed) {
    HttpRequestOptions o;
    o.url = server_.url("/redirect");
    EXPECT_EQ(send_http_request(o), "final");
    EXPECT_EQ(server_.requests().size(), 2u);
    o.allow_redirect = true;
    EXPECT_EQ(send_http_request(o), "final");
}

TEST_F(HttpClientTest, RedirectNotFollowedWhenDisallowed) {
    HttpRequestOptions o;
    o.url = server_.url("/redirect");
    o.allow_redirect = false;
    std::string headers;
    o.response_headers_out = &headers;
    EXPECT_EQ(send_http_request(o), "moved");
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(headers.rfind("HTTP/1.1 302 Found\r\n", 0), 0u) << headers;
}

// A redirect loop: the worker follows ten redirects and no more, and the request ends
// in a failure of its own, not at its time-out (a minute, which no slow machine
// reaches in eleven requests); once the worker has ended, the server has been asked
// eleven times and nobody asks it again.
TEST_F(HttpClientTest, ARedirectLoopEndsAtTheLimitAndNothingAsksAfterwards) {
    HttpRequestOptions o;
    o.url = server_.url("/loop");
    o.timeout_seconds = 60;
    EXPECT_EQ(send_http_request(o), "") << "the loop ran into the time-out";
    EXPECT_TRUE(workers_ended());
    EXPECT_EQ(server_.requests().size(), 11u) << "the first request and ten redirects";
}

// A slow redirect loop (each answer 300 ms late) outlives the caller's time-out of one
// second, by which at most four requests can have been answered: the worker stops at
// its next step instead of asking on to the limit of eleven. Only a request it sent
// as the caller gave up, or one the server had not yet seen then, may come after.
TEST_F(HttpClientTest, AWorkerWhoseCallerGaveUpStopsAtItsNextStep) {
    HttpRequestOptions o;
    o.url = server_.url("/slowloop");
    o.timeout_seconds = 1;
    EXPECT_EQ(send_http_request(o), kHttpTimeoutMessage);
    const size_t asked = server_.requests().size();
    EXPECT_TRUE(workers_ended());
    EXPECT_LE(asked, 5u);
    EXPECT_LE(server_.requests().size(), asked + 1) << "the worker went on after its caller gave up";
}

// The caller's Cookie line and extra header lines go to its own host only: a redirect
// to another host (localhost, on the same server) gets neither.
TEST_F(HttpClientTest, TheCallersCookieAndLinesGoToItsOwnHostOnly) {
    server_.stop();
    ASSERT_TRUE(server_.start([this](const HttpRequest& r) {
        if (r.target == "/first") return moved(302, "/same");
        if (r.target == "/same") return moved(302, "http://localhost:" + std::to_string(server_.port()) + "/other");
        return ok("other");
    }));
    HttpRequestOptions o;
    o.url = server_.url("/first");
    o.headers = std::string("X-Caller: secret\r\n");
    o.cookies = std::string("session=1");
    EXPECT_EQ(send_http_request(o), "other");
    const std::vector<HttpRequest> all = server_.requests();
    ASSERT_EQ(all.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(all[i].header("X-Caller"), "secret") << all[i].target;
        EXPECT_EQ(all[i].header("Cookie"), "session=1") << all[i].target;
    }
    EXPECT_EQ(all[2].header("Host"), "localhost:" + std::to_string(server_.port()));
    EXPECT_FALSE(all[2].has_header("X-Caller")) << all[2].raw_headers;
    EXPECT_EQ(all[2].header("Cookie").find("session=1"), std::string::npos) << all[2].raw_headers;
}

// A redirect to an https address with a port of its own connects to that port (the
// server there hears a connection; it is closed before any answer); the caller's own
// address keeps port 443 when it names https anywhere.
TEST_F(HttpClientTest, ARedirectToAnHttpsPortConnectsToThatPort) {
    LocalHttpServer tls_port;
    ASSERT_TRUE(tls_port.start([](const HttpRequest&) { return ok("never"); }));
    server_.stop();
    ASSERT_TRUE(server_.start([&](const HttpRequest&) {
        return moved(302, "https://127.0.0.1:" + std::to_string(tls_port.port()) + "/x");
    }));
    std::atomic<bool> ended{false};
    std::thread closer([&] {
        for (int i = 0; i < 3000 && !ended && tls_port.connections() == 0; ++i) Sleep(10);
        tls_port.stop();  // the handshake finds the connection closed
    });
    HttpRequestOptions o;
    o.url = server_.url("/to-tls");
    o.timeout_seconds = 60;
    EXPECT_EQ(send_http_request(o), "");
    ended = true;
    closer.join();
    EXPECT_EQ(tls_port.connections(), 1);
    EXPECT_EQ(server_.requests().size(), 1u);
}

// The caller's port past 65535 is no port: nothing is asked (WinInet would take it
// modulo 65536, here the test server's own port).
TEST_F(HttpClientTest, ACallersPortPast65535IsRefused) {
    HttpRequestOptions o;
    o.url = "http://127.0.0.1:" + std::to_string(server_.port() + 65536) + "/h";
    o.timeout_seconds = 20;
    EXPECT_EQ(send_http_request(o), "");
    EXPECT_EQ(server_.connections(), 0);
}

struct RedirectCase {
    const char* name;
    const char* path;
    std::optional<int32_t> method;
    std::string want;
    size_t requests;
};

class HttpRedirectTest : public HttpClientTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(HttpRedirectTest, Redirect) {
    HttpRequestOptions o;
    o.url = server_.url(GetParam().path);
    o.method = GetParam().method;
    o.post_data = std::string("a=1");
    o.timeout_seconds = 10;
    EXPECT_EQ(send_http_request(o), GetParam().want);
    EXPECT_EQ(server_.requests().size(), GetParam().requests);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRedirectTest,
    ::testing::Values(RedirectCase{"TenHopsAreFollowed", "/hop/10", {}, "final", 11},
                      RedirectCase{"ElevenAreOneTooMany", "/hop/11", {}, "", 11},
                      RedirectCase{"AnotherSchemeIsNotFollowed", "/to-ftp", {}, "", 1},
                      RedirectCase{"ACarriageReturnIsNotFollowed", "/to-cr", {}, "", 1},
                      RedirectCase{"AControlByteIsNotFollowed", "/to-control", {}, "", 1},
                      RedirectCase{"ADelIsNotFollowed", "/to-del", {}, "", 1},
                      RedirectCase{"APortPast65535IsNotFollowed", "/to-big-port", {}, "", 1},
                      RedirectCase{"SeeOtherAfterAPostGets", "/see-other", 1, "GET ", 2},
                      RedirectCase{"TemporaryKeepsThePost", "/temporary", 1, "POST a=1", 2}),
    [](const ::testing::TestParamInfo<RedirectCase>& i) { return std::string(i.param.name); });

// The worker thread cannot be started: the request ends at once in a failure,
// without spinning through its time-out.
TEST_F(HttpClientTest, AWorkerThatCannotStartEndsTheRequestAtOnce) {
    const HttpThreadStarter previous =
        set_http_thread_starter([](LPTHREAD_START_ROUTINE, void*) -> HANDLE { return nullptr; });
    HttpRequestOptions o;
    o.url = server_.url("/h");
    o.timeout_seconds = 3;
    const DWORD start = GetTickCount();
    const uint64_t cpu_before = thread_cpu_ms();
    const std::string got = send_http_request(o);
    const DWORD took = GetTickCount() - start;
    const uint64_t cpu = thread_cpu_ms() - cpu_before;
    set_http_thread_starter(previous);
    EXPECT_EQ(got, "");
    EXPECT_LT(took, 500u) << "the request waited out its time-out";
    EXPECT_LT(cpu, 250u) << "the wait spun";
    EXPECT_EQ(server_.connections(), 0);
    EXPECT_EQ(HttpCarrier::alive(), 0);
}

struct BodyCase {
    const char* name;
    const char* path;
    std::optional<int32_t> conversion;
    std::string want;
};

class HttpBodyTest : public HttpClientTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(HttpBodyTest, Body) {
    HttpRequestOptions o;
    o.url = server_.url(GetParam().path);
    o.body_conversion = GetParam().conversion;
    EXPECT_EQ(send_http_request(o), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpBodyTest,
    ::testing::Values(BodyCase{"ZeroByteKeptRaw", "/zero", {}, std::string("ab\0cd", 5)},
                      BodyCase{"ZeroByteKeptWithOtherValue", "/zero", 3, std::string("ab\0cd", 5)},
                      BodyCase{"ZeroByteCutWhenConverted", "/zero", 1, "ab"},
                      BodyCase{"ZeroByteCutWhenBig5", "/zero", 2, "ab"},
                      BodyCase{"Utf8ToGbk", "/utf8", 1, "\xD6\xD0\xCE\xC4"},
                      BodyCase{"Utf8Raw", "/utf8", 0, "\xE4\xB8\xAD\xE6\x96\x87"},
                      BodyCase{"Big5ToGbk", "/big5", 2, "\xD6\xD0"}),
    [](const ::testing::TestParamInfo<BodyCase>& i) { return std::string(i.param.name); });

TEST_F(HttpClientTest, LargeBodyComesBackWhole) {
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
    server_.stop();
    ASSERT_TRUE(server_.start([&](const HttpRequest&) { return ok(big); }));
    HttpRequestOptions o;
    o.url = server_.url("/big");
    EXPECT_EQ(send_http_request(o), big);
}

TEST_F(HttpClientTest, SetCookieLinesGatheredAndStored) {
    server_.stop();
    ASSERT_TRUE(server_.start([](const HttpRequest&) {
        return ok("c", {{"Set-Cookie", "qa=1; path=/"}, {"Set-Cookie", "qb=2; path=/"}});
    }));
    HttpRequestOptions o;
    o.url = server_.url("/c");
    // A cookie text turns off WinInet's own cookie handling for the request, so what
    // the store holds afterwards was put there by the client.
    o.cookies = std::string("x=0");
    std::string cookies;
    o.response_cookies_out = &cookies;
    EXPECT_EQ(send_http_request(o), "c");
    EXPECT_EQ(cookies, "qa=1;qb=2;");
    char got[1024] = {};
    DWORD size = sizeof got;
    ASSERT_TRUE(InternetGetCookieA("http://127.0.0.1/", nullptr, got, &size));
    const std::string store(got);
    EXPECT_NE(store.find("qa=1"), std::string::npos) << store;
    EXPECT_NE(store.find("qb=2"), std::string::npos) << store;
}

TEST_F(HttpClientTest, SetCookieWithoutSemicolonIsOnePair) {
    server_.stop();
    ASSERT_TRUE(server_.start([](const HttpRequest&) { return ok("c", {{"Set-Cookie", "qc=3"}}); }));
    HttpRequestOptions o;
    o.url = server_.url("/c");
    std::string cookies;
    o.response_cookies_out = &cookies;
    EXPECT_EQ(send_http_request(o), "c");
    EXPECT_EQ(cookies, "qc=3;");
}

TEST_F(HttpClientTest, LongRawHeadersAreReadWhole) {
    const std::string filler(3000, 'f');
    server_.stop();
    ASSERT_TRUE(server_.start([&](const HttpRequest&) {
        return ok("c", {{"X-Filler", filler}, {"Set-Cookie", "qd=4; path=/"}});
    }));
    HttpRequestOptions o;
    o.url = server_.url("/c");
    std::string headers, cookies;
    o.response_headers_out = &headers;
    o.response_cookies_out = &cookies;
    EXPECT_EQ(send_http_request(o), "c");
    EXPECT_NE(headers.find("X-Filler: " + filler + "\r\n"), std::string::npos);
    EXPECT_EQ(headers.find("   "), std::string::npos);
    EXPECT_EQ(cookies, "qd=4;");
}

TEST_F(HttpClientTest, TimeoutMessageText) {
    EXPECT_EQ(std::string(kHttpTimeoutMessage).size(), 94u);
    EXPECT_EQ(std::string(kHttpTimeoutMessage),
              "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。");
}

TEST_F(HttpClientTest, SilentServerGivesTheTimeoutMessage) {
    HttpRequestOptions o;
    o.url = server_.url("/silent");
    o.timeout_seconds = 1;
    std::string headers = "kept", cookies = "kept too";
    o.response_headers_out = &headers;
    o.response_cookies_out = &cookies;
    const DWORD start = GetTickCount();
    EXPECT_EQ(send_http_request(o), kHttpTimeoutMessage);
    const DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 990u);
    EXPECT_LT(took, 10000u);
    EXPECT_EQ(headers, "kept");
    EXPECT_EQ(cookies, "kept too");
    // The server still holds the connection: the worker ends by itself all the same,
    // by the time-outs on its own handles.
    EXPECT_TRUE(workers_ended());
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(HttpClientTest, AnswerAfterTheTimeoutReachesNobody) {
    HttpRequestOptions o;
    o.url = server_.url("/late");
    o.timeout_seconds = 1;
    o.cookies = std::string("x=0");  // WinInet stores no cookie of this request itself
    std::string headers = "kept", cookies = "kept too";
    o.response_headers_out = &headers;
    o.response_cookies_out = &cookies;
    EXPECT_EQ(send_http_request(o), kHttpTimeoutMessage);
    // The server answers two seconds later and keeps running: the worker, whose
    // handles were closed at the timeout, ends on its own without stopping anything.
    EXPECT_TRUE(workers_ended());
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(headers, "kept");
    EXPECT_EQ(cookies, "kept too");
    char got[1024] = {};
    DWORD size = sizeof got;
    const std::string store = InternetGetCookieA("http://127.0.0.1/", nullptr, got, &size) ? got : "";
    EXPECT_EQ(store.find("qlate"), std::string::npos) << store;
}

// What a timed-out worker may still do: a request stalls in the middle of its body
// until after its timeout, then the body goes on; a second request follows at once.
// The second request gets its own bytes whole, and no cookie of the first is stored.
TEST_F(HttpClientTest, AWorkerPastItsTimeoutTouchesNothingOfTheNextRequest) {
    const std::string first_body(200000, 'F');
    std::string second_body(300000, '\0');
    for (size_t i = 0; i < second_body.size(); ++i) second_body[i] = static_cast<char>(i * 7 + 1);
    HANDLE go_on = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    server_.stop();
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        HttpResponse a;
        if (r.target == "/stall") {
            a.headers = {{"Set-Cookie", "qstall=1; path=/"}};
            a.body_length = first_body.size();
            a.body_source = [&, go_on](uint64_t offset, char* out, size_t n) {
                if (offset > 0) WaitForSingleObject(go_on, 20000);  // after the first 64 KB
                memcpy(out, first_body.data() + offset, n);
            };
        } else {
            a.body = second_body;
        }
        return a;
    }));
    HttpRequestOptions o;
    o.url = server_.url("/stall");
    o.timeout_seconds = 1;
    o.cookies = std::string("x=0");  // WinInet stores no cookie of this request itself
    EXPECT_EQ(send_http_request(o), kHttpTimeoutMessage);
    SetEvent(go_on);  // the first body goes on while the second request runs
    HttpRequestOptions second;
    second.url = server_.url("/second");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(send_http_request(second) == second_body) << "request " << i;
    EXPECT_TRUE(workers_ended());
    char got[1024] = {};
    DWORD size = sizeof got;
    const std::string store = InternetGetCookieA("http://127.0.0.1/", nullptr, got, &size) ? got : "";
    EXPECT_EQ(store.find("qstall"), std::string::npos) << store;
    CloseHandle(go_on);
}

// The calling thread gives up: the worker's handles stay open and its own until it
// closes them (a closed handle's value may be given to another request at once), and
// nothing reaches the shared cookie store any more.
TEST(HttpCarrierTest, GivingUpLeavesTheHandlesToTheWorkerAndShutsTheCookieStore) {
    HttpCarrier* c = HttpCarrier::create();
    ASSERT_NE(c, nullptr);
    HINTERNET internet = InternetOpenA("qelmo-test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(internet, nullptr);
    ASSERT_TRUE(c->hold(HttpCarrier::internet_handle, internet));
    EXPECT_TRUE(c->store_cookie("http://127.0.0.1/", "qbefore", "1; path=/"));
    c->abandon();
    DWORD value = 0, size = sizeof value;
    EXPECT_TRUE(InternetQueryOptionA(internet, INTERNET_OPTION_CONNECT_TIMEOUT, &value, &size))
        << "the worker's handle was closed under it: " << GetLastError();
    EXPECT_FALSE(c->store_cookie("http://127.0.0.1/", "qafter", "1; path=/"));
    char got[1024] = {};
    DWORD n = sizeof got;
    const std::string store = InternetGetCookieA("http://127.0.0.1/", nullptr, got, &n) ? got : "";
    EXPECT_NE(store.find("qbefore"), std::string::npos) << store;
    EXPECT_EQ(store.find("qafter"), std::string::npos) << store;
    c->close(HttpCarrier::internet_handle);
    c->release();
    EXPECT_EQ(HttpCarrier::alive(), 0);
}

// An endless body: what the worker keeps is capped, and past the cap the request ends
// in a failure text (never a cut body that could pass for a whole one).
TEST_F(HttpClientTest, ABodyPastItsLimitEndsInTheTooLargeText) {
    server_.stop();
    const uint64_t limit = 1 << 20;
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        HttpResponse a;
        if (r.target == "/endless") {
            a.send_content_length = false;
            a.body_length = UINT64_MAX / 2;
        } else {
            a.body_length = std::strtoull(r.target.substr(1).c_str(), nullptr, 10);
        }
        // Only the answer that fits may set its cookie.
        a.headers = {{"Set-Cookie", a.body_length > limit ? "qbig=1; path=/" : "qfit=1; path=/"}};
        a.body_source = [](uint64_t, char* out, size_t n) { memset(out, 'x', n); };
        return a;
    }));
    struct Case {
        const char* label;
        std::string path;
        std::optional<uint64_t> limit;
        bool whole;
    } cases[] = {
        {"endless", "/endless", limit, false},
        {"endless, default limit", "/endless", std::nullopt, false},
        {"one byte over", "/" + std::to_string(limit + 1), limit, false},
        {"at the limit", "/" + std::to_string(limit), limit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HttpRequestOptions o;
        o.url = server_.url(c.path);
        o.max_body_bytes = c.limit;
        o.cookies = std::string("x=0");
        std::string headers = "kept", cookies = "kept too";
        o.response_headers_out = &headers;
        o.response_cookies_out = &cookies;
        o.timeout_seconds = 30;
        const DWORD start = GetTickCount();
        const std::string got = send_http_request(o);
        EXPECT_LT(GetTickCount() - start, 25000u);
        if (c.whole) {
            EXPECT_TRUE(got == std::string(static_cast<size_t>(limit), 'x')) << got.size() << " bytes";
            continue;
        }
        EXPECT_TRUE(got == kHttpBodyTooLargeMessage) << got.size() << " bytes: " << got.substr(0, 100);
        EXPECT_EQ(headers, "kept");
        EXPECT_EQ(cookies, "kept too");
    }
    EXPECT_TRUE(workers_ended());
    char got[1024] = {};
    DWORD size = sizeof got;
    const std::string store = InternetGetCookieA("http://127.0.0.1/", nullptr, got, &size) ? got : "";
    EXPECT_EQ(store.find("qbig"), std::string::npos) << store;
    EXPECT_NE(store.find("qfit"), std::string::npos) << store;
}

TEST_F(HttpClientTest, ZeroTimeoutGivesTheMessageAtTheFirstWakeUp) {
    HttpRequestOptions o;
    o.url = server_.url("/h");
    o.timeout_seconds = 0;
    EXPECT_EQ(send_http_request(o), kHttpTimeoutMessage);
    o.timeout_seconds = -5;
    EXPECT_EQ(send_http_request(o), kHttpTimeoutMessage);
}

TEST_F(HttpClientTest, BlankUrlStartsNothing) {
    for (const std::string& url : {std::string(""), std::string("   "), std::string("\xA1\xA1 ")}) {
        HttpRequestOptions o;
        o.url = url;
        std::string headers = "kept";
        o.response_headers_out = &headers;
        EXPECT_EQ(send_http_request(o), "");
        EXPECT_EQ(headers, "kept");
        EXPECT_EQ(HttpCarrier::alive(), 0);
    }
    EXPECT_EQ(server_.connections(), 0);
}

TEST_F(HttpClientTest, NothingListeningGivesAnEmptyBody) {
    HttpRequestOptions o;
    o.url = "http://127.0.0.1:9/x";
    o.timeout_seconds = 20;
    EXPECT_EQ(send_http_request(o), "");
}

struct WaitProbe {
    DWORD handled_at = 0;
    std::string nested_result;
    std::string nested_url;
};

LRESULT CALLBACK record_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_APP) {
        WaitProbe* probe = reinterpret_cast<WaitProbe*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        probe->handled_at = GetTickCount();
        // A handler run during the wait may itself make a request.
        HttpRequestOptions o;
        o.url = probe->nested_url;
        probe->nested_result = send_http_request(o);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, w, l);
}

TEST_F(HttpClientTest, WaitDispatchesWindowMessages) {
    HWND hwnd = create_message_window("QelmoHttpWaitTest", record_proc);
    ASSERT_NE(hwnd, nullptr);
    WaitProbe probe;
    probe.nested_url = server_.url("/final");
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&probe));
    PostMessageA(hwnd, WM_APP, 0, 0);
    HttpRequestOptions o;
    o.url = server_.url("/slow");
    const DWORD start = GetTickCount();
    EXPECT_EQ(send_http_request(o), "slow");
    const DWORD returned_at = GetTickCount();
    ASSERT_NE(probe.handled_at, 0u);
    EXPECT_LT(probe.handled_at - start, returned_at - start);
    EXPECT_GE(returned_at - probe.handled_at, 200u);
    EXPECT_EQ(probe.nested_result, "final");
    EXPECT_EQ(server_.requests().size(), 2u);
    DestroyWindow(hwnd);
}

// The program ends (its main window destroyed) while a request waits: the request
// still comes back, the quit stays for the message loop, and the wait does not spin
// on the quit it has put back.
TEST_F(HttpClientTest, WaitLeavesAQuitForTheMessageLoop) {
    PostQuitMessage(5);
    HttpRequestOptions o;
    o.url = server_.url("/slow");
    const uint64_t cpu_before = thread_cpu_ms();
    EXPECT_EQ(send_http_request(o), "slow");
    EXPECT_LT(thread_cpu_ms() - cpu_before, 250u) << "the wait spun on the quit it put back";
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT) quit = msg.wParam == 5;
    EXPECT_TRUE(quit) << "the quit was lost";
}

}  // namespace
