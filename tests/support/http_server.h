// A small HTTP/1.1 server on 127.0.0.1 for tests, running inside the test process.
// Each test says how to answer through a handler; the server records every request.
// It binds an ephemeral port on the loopback address only.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;       // "GET"
    std::string target;       // "/path?query"
    std::string raw_headers;  // the header lines as received, each ending in CR LF
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The value of the first header called `name` (any case); empty when absent.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // A generated body instead of `body`, for large files: body_length bytes, produced
    // in pieces by body_source(offset, out, n).
    uint64_t body_length = 0;
    std::function<void(uint64_t offset, char* out, size_t n)> body_source;

    bool send_content_length = true;
    bool chunked = false;             // "Transfer-Encoding: chunked", no length: 64 KiB chunks, then the last one
    uint64_t cut_after = UINT64_MAX;  // drop the connection after this many body bytes (a chunked body's
                                      // last, empty chunk comes after them all)
    bool hang_after_cut = false;      // at cut_after, fall silent and hold the connection until stop()
    bool cut_cleanly = false;         // at cut_after, close the connection as if the body had ended there
    bool keep_alive = false;          // no "Connection: close": the next request may come on this connection
    std::string after_body;           // bytes sent straight after the body, outside its length
    bool never_answer = false;        // hold the connection, answer nothing (but `interim`), until stop()
    bool reset_unanswered = false;    // reset the connection, answering nothing (but `interim`)
    std::string interim;              // sent before the answer, e.g. "HTTP/1.1 100 Continue\r\n\r\n"
    DWORD delay_ms = 0;               // wait before answering
    DWORD bytes_per_second = 0;       // throttle the body (0: as fast as possible)

    uint64_t length() const { return body_source ? body_length : body.size(); }
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class LocalHttpServer {
public:
    LocalHttpServer() = default;
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // Starts listening on 127.0.0.1 (an ephemeral port, or `port` when given); false
    // on failure.
    bool start(HttpHandler handler, int port = 0);
    // Closes the listener and every connection and waits for the server's threads.
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by path (which should begin with "/").
    std::string url(const std::string& path) const;
    std::vector<HttpRequest> requests() const;
    int connections() const { return connections_; }

private:
    void accept_loop();
    void serve(SOCKET s);
    uint64_t send_body(SOCKET s, const HttpResponse& res, uint64_t total, bool* ok);

    HttpHandler handler_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    HANDLE stop_event_ = nullptr;
    std::thread acceptor_;
    mutable std::mutex mu_;
    std::vector<HttpRequest> requests_;
    std::vector<std::thread> workers_;
    std::vector<SOCKET> open_;
};

// Answers a GET for `content` as a server of static files does: 200 with the whole
// body, or 206 with Content-Range for a satisfiable "Range: bytes=a-[b]" (416 when not),
// with the given ETag (none when empty) and Last-Modified; If-Range that does not match
// the ETag or date gives the whole body (200).
HttpResponse serve_bytes(const HttpRequest& request, const std::string& content, const std::string& etag,
                         const std::string& last_modified = "Mon, 07 Dec 2026 08:00:00 GMT");
