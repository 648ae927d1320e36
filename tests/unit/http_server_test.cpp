// The tests' loopback server answers as the download and HTTP tests rely on.
#include <winsock2.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/http_server.h"

namespace {

// One raw exchange: sends `request`, returns everything the server sent back.
std::string exchange(int port, const std::string& request) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<u_short>(port));
    std::string out;
    // The read loop runs until recv returns 0 or an error, so the whole response comes back only
    // if the server closes the connection after answering. A failed connect gives an empty string.
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        send(s, request.data(), static_cast<int>(request.size()), 0);
        char buf[4096];
        int n;
        while ((n = recv(s, buf, sizeof buf, 0)) > 0) out.append(buf, n);
    }
    closesocket(s);
    return out;
}

std::string body_of(const std::string& response) {
    // Everything after the first blank line counts as the body. A response with no blank line
    // gives an empty body.
    size_t p = response.find("\r\n\r\n");
    return p == std::string::npos ? std::string() : response.substr(p + 4);
}

struct RangeCase {
    const char* name;
    // Each header line ends in CR LF. The test appends the blank line that ends the request after
    // these lines.
    std::string extra_headers;
    std::string status_line;
    std::string body;
};

class ServeBytesTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ServeBytesTest, Answers) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    LocalHttpServer server;
    // Every request gets serve_bytes over the ten bytes "0123456789" with the tag "v1". The
    // If-Range cases compare their tag with this one.
    ASSERT_TRUE(server.start([](const HttpRequest& r) { return serve_bytes(r, "0123456789", "\"v1\""); }));
    const std::string got =
        exchange(server.port(), "GET /f HTTP/1.1\r\nHost: 127.0.0.1\r\n" + GetParam().extra_headers + "\r\n");
    // Only the status line is compared: the text up to the first CR LF.
    EXPECT_EQ(got.substr(0, got.find("\r\n")), GetParam().status_line);
    EXPECT_EQ(body_of(got), GetParam().body);
    // The server records each request it reads, so one exchange must leave exactly one record.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/f");
    server.stop();
    WSACleanup();
}

// In ChangedFileGivesWhole, the If-Range tag "v0" differs from "v1", so the Range is ignored and
// all ten bytes come back with 200. In PastTheEnd, start 10 equals the length, so no byte is in
// range and the answer is 416 with an empty body.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServeBytesTest,
    ::testing::Values(RangeCase{"Whole", "", "HTTP/1.1 200 OK", "0123456789"},
                      RangeCase{"OpenRange", "Range: bytes=4-\r\n", "HTTP/1.1 206 Partial Content", "456789"},
                      RangeCase{"ClosedRange", "Range: bytes=2-3\r\n", "HTTP/1.1 206 Partial Content", "23"},
                      RangeCase{"MatchingIfRange", "Range: bytes=8-\r\nIf-Range: \"v1\"\r\n",
                                "HTTP/1.1 206 Partial Content", "89"},
                      RangeCase{"ChangedFileGivesWhole", "Range: bytes=8-\r\nIf-Range: \"v0\"\r\n", "HTTP/1.1 200 OK",
                                "0123456789"},
                      RangeCase{"PastTheEnd", "Range: bytes=10-\r\n", "HTTP/1.1 416 Range Not Satisfiable", ""}),
    [](const ::testing::TestParamInfo<RangeCase>& i) { return std::string(i.param.name); });

TEST(LocalHttpServer, CutsTheBodyAndRecordsPostData) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    LocalHttpServer server;
    ASSERT_TRUE(server.start([](const HttpRequest&) {
        HttpResponse r;
        r.body = std::string(100000, 'x');
        r.cut_after = 1000;
        return r;
    }));
    // The body "abc" has no line end after it. The server must read exactly the 3 bytes named by
    // Content-Length to record it as the request body.
    const std::string got = exchange(server.port(), "POST /p HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_NE(got.find("Content-Length: 100000"), std::string::npos);
    EXPECT_EQ(body_of(got).size(), 1000u);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].body, "abc");
    server.stop();
    WSACleanup();
}

}  // namespace
