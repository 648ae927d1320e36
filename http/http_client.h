// The HTTP client: one HTTP or HTTPS request (GET or POST) run on a worker thread of
// its own through WinInet, while the calling thread waits and keeps dispatching its
// window messages. The response body comes back raw or converted to code page 936.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

// How the body is returned. Any other value counts as raw.
enum class BodyConversion : int32_t {
    raw = 0,
    utf8_to_gbk = 1,             // read as UTF-8, returned in code page 936
    big5_to_simplified_gbk = 2,  // read as Big5, returned in code page 936, simplified
};

// The parameters of send_http_request. Every one after `url` is optional: an absent
// text counts as empty, an absent number as 0, unless said otherwise.
struct HttpRequestOptions {
    std::string url;
    std::optional<int32_t> method;           // 1: POST; anything else: GET
    std::optional<std::string> proxy;        // proxy for plain HTTP; empty: direct
    std::optional<std::string> headers;      // extra header lines, each ended by CR LF
    std::optional<std::string> post_data;    // the body of a POST
    std::optional<std::string> cookies;      // the value of a Cookie line
    std::optional<int32_t> timeout_seconds;  // absent: 60 seconds
    std::string* response_headers_out = nullptr;  // receives the raw response headers
    std::optional<int32_t> body_conversion;       // a BodyConversion value
    std::string* response_cookies_out = nullptr;  // receives "name=value;" per cookie set
    std::optional<bool> allow_redirect;           // absent: true
    // The most body bytes kept; a longer body ends the request in the too-large text.
    // Absent: kHttpDefaultBodyLimit.
    std::optional<uint64_t> max_body_bytes;
};

// The body limit of a request that names none.
constexpr uint64_t kHttpDefaultBodyLimit = 16 * 1024 * 1024;

// What a request returns when its timeout has expired (code page 936).
extern const char kHttpTimeoutMessage[];
// What a request returns when the body runs past its limit (code page 936).
extern const char kHttpBodyTooLargeMessage[];

// Performs the request and returns the body (raw or converted), the timeout message,
// the too-large message, or empty (blank URL, no worker thread, nothing could be
// opened or sent, a redirect past the limit or to an address it may not lead to).
std::string send_http_request(const HttpRequestOptions& options);

// The URL requested: "http://" put in front unless it begins with exactly "http://" or
// "https://" (case counts).
std::string http_request_url(const std::string& url);

// CreateThread with default attributes and stack, no flags; the handle (null on failure).
HANDLE create_thread(LPTHREAD_START_ROUTINE start, void* parameter);

// What starts a request's worker thread: create_thread, unless a test puts another in
// its place. Returns the one it replaces; nullptr puts create_thread back.
using HttpThreadStarter = HANDLE (*)(LPTHREAD_START_ROUTINE start, void* parameter);
HttpThreadStarter set_http_thread_starter(HttpThreadStarter starter);

// The worker thread's entry: its parameter is the request's carrier.
DWORD WINAPI run_http_worker_thread(void* carrier);

// The worker: reads the exchange from the carrier, performs the request through
// WinInet, writes the body, the cookies set and the raw headers back into it.
class HttpCarrier;
void execute_http_request(HttpCarrier* carrier);
