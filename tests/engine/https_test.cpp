// HTTPS through the real engine, against openssl's test server on 127.0.0.1
// (tests/harness/tls_server.sh, started by CTest before this test).
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "base/engine_files.h"
#include "engine/download_engine.h"
#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

namespace {

// Polls every 50 ms for at most 600 rounds, about 30 seconds, stopping early on either end state
// the test checks; on timeout it returns the last state read, so the caller's check fails instead
// of hanging.
std::string wait_done(DownloadEngine& engine, int32_t task, std::string* error) {
    std::string state;
    for (int i = 0; i < 600; ++i) {
        engine.query_task_info(task, &state, error);
        if (state == "完成" || state == "错误") break;
        Sleep(50);
    }
    return state;
}

// Adds the DER certificate to the local machine's Root store, replacing a copy already there;
// returns false if the store cannot be opened or the add fails, and the store handle is closed in
// both cases.
bool trust_test_ca(const std::string& der) {
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
    if (!root) return false;
    const BOOL ok = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING,
                                                     reinterpret_cast<const BYTE*>(der.data()),
                                                     static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                     nullptr);
    CertCloseStore(root, 0);
    return ok != FALSE;
}

TEST(Https, DownloadsOnlyFromATrustedServerAndFollowsARedirectToIt) {
    // Trailing CR and LF from the port file are stripped so they do not end up inside the URL.
    std::string port = read_file(build_path("tls\\port"));
    while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
    ASSERT_FALSE(port.empty()) << "the TLS server is not running";
    const std::string payload = read_file(build_path("tls\\www\\payload.bin"));
    // 1048576 bytes is 1 MiB; an empty or cut payload fails here rather than in the comparisons
    // below.
    ASSERT_EQ(payload.size(), 1048576u);
    const std::string url = "https://127.0.0.1:" + port + "/payload.http";
    const std::string folder = "D:\\engine-https";
    ASSERT_TRUE(remove_tree(folder));
    ASSERT_TRUE(make_dirs(folder));

    write_engine_files();
    DownloadEngine engine;
    ASSERT_NE(engine.init(), 0);

    // A certificate from an unknown authority is refused.
    std::string error;
    // This attempt runs before the test CA is added, so the server's certificate chains to no
    // trusted root.
    int32_t task = engine.create_task(url, std::string("untrusted.bin"), folder, std::nullopt, std::nullopt, 1, 1);
    ASSERT_NE(engine.start_task(task), 0);
    EXPECT_EQ(wait_done(engine, task, &error), "错误");
    EXPECT_EQ(error, "http下载中无ip可用") << "the failure names no cause";
    EXPECT_FALSE(path_exists(folder + "\\untrusted.bin"));

    ASSERT_TRUE(trust_test_ca(read_file(build_path("tls\\ca.der"))));
    // A running engine keeps the trusted certificates it read at its first connection.
    engine.uninit();
    ASSERT_NE(engine.init(), 0);
    task = engine.create_task(url, std::string("direct.bin"), folder, std::nullopt, std::nullopt, 1, 1);
    ASSERT_NE(engine.start_task(task), 0);
    ASSERT_EQ(wait_done(engine, task, &error), "完成") << error;
    EXPECT_EQ(read_file(folder + "\\direct.bin"), payload);

    // A plain-HTTP address that sends the engine on to the HTTPS one.
    LocalHttpServer http;
    // Every request, whatever its path, gets a 302 to the HTTPS address, so this download only
    // succeeds if the engine follows it.
    ASSERT_TRUE(http.start([&](const HttpRequest&) {
        HttpResponse res;
        res.status = 302;
        res.reason = "Found";
        res.headers.emplace_back("Location", url);
        return res;
    }));
    task = engine.create_task(http.url("/image.gho"), std::string("redirected.bin"), folder, std::nullopt,
                              std::nullopt, 1, 1);
    ASSERT_NE(engine.start_task(task), 0);
    ASSERT_EQ(wait_done(engine, task, &error), "完成") << error;
    EXPECT_EQ(read_file(folder + "\\redirected.bin"), payload);

    // The HTTPS address sending the engine on to plain HTTP: refused, nothing fetched.
    LocalHttpServer plain;
    // This server hands the payload to any request; its request log shows afterwards whether the
    // engine reached it.
    ASSERT_TRUE(plain.start([&](const HttpRequest&) {
        HttpResponse res;
        res.body = payload;
        return res;
    }));
    // Written as a whole raw response for the TLS server to send: a 302 to the plain server, with
    // Content-Length 0 and Connection close ending it without a body.
    ASSERT_TRUE(write_file(build_path("tls\\www\\down.http"),
                           "HTTP/1.0 302 Found\r\nLocation: " + plain.url("/payload.bin") +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    task = engine.create_task("https://127.0.0.1:" + port + "/down.http", std::string("downgraded.bin"), folder,
                              std::nullopt, std::nullopt, 1, 1);
    ASSERT_NE(engine.start_task(task), 0);
    EXPECT_EQ(wait_done(engine, task, &error), "错误");
    EXPECT_EQ(error, "无效的DOWN地址");
    EXPECT_FALSE(path_exists(folder + "\\downgraded.bin"));
    EXPECT_TRUE(plain.requests().empty()) << "the image came over plain HTTP";
    engine.uninit();
}

}  // namespace
