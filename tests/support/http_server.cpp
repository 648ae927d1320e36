// The tests' loopback HTTP server.
#include "tests/support/http_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ASCII-only lowering, used to compare header names in any case; bytes outside A to Z pass
// unchanged.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Strips spaces and tabs at both ends only; "  a b\t" gives "a b".
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// send may take fewer bytes than asked, so this loops until all are gone, in pieces of at most 1
// MiB so each count fits an int; false on the first error or zero return, with the bytes already
// sent left on the wire.
bool send_all(SOCKET s, const char* data, size_t n) {
    while (n > 0) {
        int chunk = static_cast<int>(std::min<size_t>(n, 1 << 20));
        int sent = send(s, data, chunk, 0);
        if (sent <= 0) return false;
        data += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

// Reads one request; false when the peer closed or sent garbage.
bool read_request(SOCKET s, HttpRequest* req) {
    std::string buf;
    char tmp[8192];
    size_t end = std::string::npos;
    // Reads until the blank line that ends the head; bytes after it that came in the same reads
    // are the start of the body. More than 1 MiB without that line counts as garbage.
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        int n = recv(s, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        buf.append(tmp, n);
        if (buf.size() > (1 << 20)) return false;
    }
    // `head` keeps the CR LF of the last header line, so every line the loop below cuts ends in CR
    // LF; e.g. "GET / HTTP/1.1\r\nHost: x\r\n\r\n" gives head "GET / HTTP/1.1\r\nHost: x\r\n" and
    // an empty rest.
    const std::string head = buf.substr(0, end + 2);
    std::string rest = buf.substr(end + 4);
    size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    // The target lies between the first and the last space of the request line; a line with a
    // single space (sp1 == sp2) is refused.
    size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return false;
    req->method = first.substr(0, sp1);
    req->target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    req->raw_headers = head.substr(line_end + 2);
    size_t pos = line_end + 2;
    while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        std::string line = head.substr(pos, e - pos);
        pos = e + 2;
        size_t colon = line.find(':');
        // A line without a colon is skipped rather than failing the request.
        if (colon == std::string::npos) continue;
        req->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    // A missing or non-numeric Content-Length reads as 0, so such requests have no body; bytes
    // past the body that arrived in the same reads are dropped, not kept for a next request on the
    // connection.
    const size_t want = static_cast<size_t>(std::strtoull(req->header("Content-Length").c_str(), nullptr, 10));
    while (rest.size() < want) {
        int n = recv(s, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        rest.append(tmp, n);
    }
    req->body = rest.substr(0, want);
    return true;
}

}  // namespace

// Linear search over the headers in their received order, so the first of repeated headers wins.
std::string HttpRequest::header(const std::string& name) const {
    const std::string want = lower(name);
    for (const auto& h : headers)
        if (lower(h.first) == want) return h.second;
    return std::string();
}

bool HttpRequest::has_header(const std::string& name) const {
    const std::string want = lower(name);
    for (const auto& h : headers)
        if (lower(h.first) == want) return true;
    return false;
}

// stop returns at once when nothing runs, so destroying a server never started or already stopped
// does no more.
LocalHttpServer::~LocalHttpServer() { stop(); }

// Port 0 lets the system pick; getsockname reads back the port actually bound, which port() and
// url() then report.
bool LocalHttpServer::start(HttpHandler handler, int port) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
    handler_ = std::move(handler);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener_ == INVALID_SOCKET) return false;
    // A process the test starts later (the engine's helper) must not hold the server's
    // sockets: a listener it held would keep accept() from ending when the server stops.
    SetHandleInformation(reinterpret_cast<HANDLE>(listener_), HANDLE_FLAG_INHERIT, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<u_short>(port));
    int len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        closesocket(listener_);
        listener_ = INVALID_SOCKET;
        return false;
    }
    port_ = ntohs(addr.sin_port);
    // A manual-reset event: once stop sets it, every wait on it (delays, throttling, held
    // connections) ends at once and any later wait returns immediately.
    stop_event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    stopping_ = false;
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

// Order matters: the flag and the event end waits; closing the listener makes the blocked accept
// fail so accept_loop returns; once it is joined no new worker can appear, so shutting the open
// sockets ends their blocked recv and send calls and every worker can be joined.
void LocalHttpServer::stop() {
    if (listener_ == INVALID_SOCKET && !acceptor_.joinable()) return;
    stopping_ = true;
    if (stop_event_) SetEvent(stop_event_);
    if (listener_ != INVALID_SOCKET) {
        closesocket(listener_);
        listener_ = INVALID_SOCKET;
    }
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (SOCKET s : open_) shutdown(s, SD_BOTH);
    }
    // Workers are moved out under the lock and joined outside it, because each worker takes mu_ as
    // it ends to drop its socket from open_.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mu_);
        workers.swap(workers_);
    }
    for (auto& t : workers)
        if (t.joinable()) t.join();
    if (stop_event_) {
        CloseHandle(stop_event_);
        stop_event_ = nullptr;
    }
    // Pairs with the WSAStartup made in start.
    WSACleanup();
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> LocalHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

// An accept failure while running is retried after 10 ms; one after stopping_ is set ends the
// loop.
void LocalHttpServer::accept_loop() {
    while (!stopping_) {
        SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) {
            if (stopping_) return;
            Sleep(10);
            continue;
        }
        ++connections_;
        // As with the listener, a process started later must not inherit this connection.
        SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
        std::lock_guard<std::mutex> lock(mu_);
        open_.push_back(s);
        // Each connection gets its own thread, kept in workers_ until stop joins it.
        workers_.emplace_back([this, s] { serve(s); });
    }
}

// Sends the first `total` bytes of the answer's body (chunked when it says so, each
// chunk 64 KiB of the body; the last, empty chunk only after the whole body and when
// the cut does not come first), at its pace; how many were sent.
uint64_t LocalHttpServer::send_body(SOCKET s, const HttpResponse& res, uint64_t total, bool* ok) {
    constexpr size_t kChunk = 64 * 1024;
    std::vector<char> chunk(kChunk);
    uint64_t sent = 0;
    const DWORD started = GetTickCount();
    while (*ok && sent < total && !stopping_) {
        // `whole` is this 64 KiB piece of the full body, `n` the part of it before the cut; e.g. a
        // 100000-byte body with cut_after 70000 sends 65536 of 65536 bytes, then 4464 of a
        // 34464-byte piece.
        const size_t whole = static_cast<size_t>(std::min<uint64_t>(kChunk, res.length() - sent));
        const size_t n = static_cast<size_t>(std::min<uint64_t>(whole, total - sent));
        if (res.body_source) res.body_source(sent, chunk.data(), n);
        else std::memcpy(chunk.data(), res.body.data() + sent, n);
        if (res.chunked) {
            char size_line[32];
            // The chunk header names the whole piece even when the cut sends fewer bytes, so the
            // client sees a chunk broken off; its closing CR LF follows only when the piece went
            // out in full.
            std::snprintf(size_line, sizeof size_line, "%zx\r\n", whole);
            *ok = send_all(s, size_line, std::strlen(size_line));
        }
        *ok = *ok && send_all(s, chunk.data(), n);
        if (res.chunked && n == whole) *ok = *ok && send_all(s, "\r\n", 2);
        sent += n;
        // Compares when `sent` bytes are due at the given rate with the time elapsed and waits the
        // difference on stop_event_, so stop cuts it short; e.g. at 1000 bytes/s, 65536 bytes are
        // due at 65536 ms.
        if (res.bytes_per_second) {
            const uint64_t due_ms = sent * 1000 / res.bytes_per_second;
            const DWORD elapsed = GetTickCount() - started;
            if (due_ms > elapsed) WaitForSingleObject(stop_event_, static_cast<DWORD>(due_ms - elapsed));
        }
    }
    // The closing zero chunk goes out only when the whole body went and the cut lies past it;
    // cut_after equal to the length ends the body without it.
    if (*ok && res.chunked && sent == res.length() && res.cut_after > sent) *ok = send_all(s, "0\r\n\r\n", 5);
    return sent;
}

// Serves requests on one connection in turn until the peer closes, stop is called, or an answer
// does not keep the connection.
void LocalHttpServer::serve(SOCKET s) {
    HttpRequest req;
    bool again = true;
    while (again && !stopping_ && read_request(s, &req)) {
        again = false;
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Each request is recorded before the handler runs, so requests() also lists ones
            // never answered.
            requests_.push_back(req);
        }
        HttpResponse res;
        if (handler_) {
            res = handler_(req);
        } else {
            res.status = 404;
            res.reason = "Not Found";
        }
        bool ok = res.interim.empty() || send_all(s, res.interim.data(), res.interim.size());
        if (res.never_answer) {
            // Held until stop sets the event; the loop then ends and the socket is closed.
            WaitForSingleObject(stop_event_, INFINITE);
            break;
        }
        if (res.reset_unanswered) {
            // Linger on with zero time makes closesocket reset the connection instead of closing
            // it in order.
            linger l = {1, 0};
            setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
            break;
        }
        if (res.delay_ms) WaitForSingleObject(stop_event_, res.delay_ms);
        std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + res.reason + "\r\n";
        for (const auto& h : res.headers) head += h.first + ": " + h.second + "\r\n";
        if (res.chunked) head += "Transfer-Encoding: chunked\r\n";
        else if (res.send_content_length) head += "Content-Length: " + std::to_string(res.length()) + "\r\n";
        head += res.keep_alive ? "\r\n" : "Connection: close\r\n\r\n";
        ok = ok && send_all(s, head.data(), head.size());
        // HEAD gets the head, including the full body's Content-Length, but no body bytes.
        const uint64_t total = req.method == "HEAD" ? 0 : std::min<uint64_t>(res.length(), res.cut_after);
        const uint64_t sent = send_body(s, res, total, &ok);
        if (ok && !res.after_body.empty()) ok = send_all(s, res.after_body.data(), res.after_body.size());
        // A body cut short (not for HEAD, not cut_cleanly) either hangs until stop or ends in a
        // reset; a full body with keep_alive goes on to read the next request; anything else shuts
        // the sending side for an orderly end.
        if (sent < res.length() && req.method != "HEAD" && !res.cut_cleanly) {
            if (res.hang_after_cut) {
                WaitForSingleObject(stop_event_, INFINITE);
                break;
            }
            // A cut connection: reset rather than close cleanly.
            linger l = {1, 0};
            setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
        } else if (ok && res.keep_alive && sent == res.length()) {
            again = true;
            // Cleared because read_request appends to headers; without this, headers of earlier
            // requests would carry into the next one.
            req = HttpRequest();
        } else {
            shutdown(s, SD_SEND);
        }
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        open_.erase(std::remove(open_.begin(), open_.end(), s), open_.end());
    }
    closesocket(s);
}

HttpResponse serve_bytes(const HttpRequest& request, const std::string& content, const std::string& etag,
                         const std::string& last_modified) {
    HttpResponse res;
    res.headers = {{"Last-Modified", last_modified}, {"Accept-Ranges", "bytes"},
                   {"Content-Type", "application/octet-stream"}};
    if (!etag.empty()) res.headers.emplace_back("ETag", etag);
    const std::string range = request.header("Range");
    const std::string if_range = request.header("If-Range");
    // An absent If-Range, or one equal to the ETag (when there is one) or to the date, lets the
    // range apply; any other value gives the whole body with 200.
    const bool range_valid_for_this =
        if_range.empty() || (!etag.empty() && if_range == etag) || if_range == last_modified;
    if (range.rfind("bytes=", 0) != 0 || !range_valid_for_this) {
        res.body = content;
        return res;
    }
    const std::string spec = range.substr(6);
    const size_t dash = spec.find('-');
    // A spec without a dash, or a suffix range such as "bytes=-500" (dash first), is answered with
    // the whole body.
    if (dash == std::string::npos || dash == 0) {
        res.body = content;
        return res;
    }
    const uint64_t first = std::strtoull(spec.substr(0, dash).c_str(), nullptr, 10);
    // An open end such as "bytes=4-" runs to the last byte; a given end past the content is
    // clipped to it, so 10 bytes with "bytes=4-99" gives "bytes 4-9/10".
    uint64_t last = content.empty() ? 0 : content.size() - 1;
    if (dash + 1 < spec.size()) last = std::min<uint64_t>(last, std::strtoull(spec.substr(dash + 1).c_str(), nullptr, 10));
    if (first >= content.size() || first > last) {
        res.status = 416;
        res.reason = "Range Not Satisfiable";
        res.headers.emplace_back("Content-Range", "bytes */" + std::to_string(content.size()));
        return res;
    }
    res.status = 206;
    res.reason = "Partial Content";
    res.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                  std::to_string(content.size()));
    // The slice runs from first through last inclusive, hence the + 1.
    res.body = content.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
    return res;
}
