// HTTP request worker: one request through WinInet on the worker thread, with the
// default header lines, the whole body read in 2,048-byte chunks, the raw response
// headers and the cookies the response set, all written back into the carrier.
#include <windows.h>
#include <wininet.h>

#include <vector>

#include "http/http_carrier.h"
#include "http/http_client.h"
#include "http/http_worker.h"
#include "base/text_helpers.h"

namespace {

const char kDefaultUserAgent[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; "
    ".NET CLR 3.5.21022)";
const char kDefaultAcceptLine[] =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
const char kDefaultLanguageLine[] = "Accept-Language: zh-cn\r\n";
const char kPostContentTypeLine[] = "Content-Type: application/x-www-form-urlencoded\r\n";

const DWORD kChunk = 2048;
const DWORD kHeaderBuffer = 2048;

// The raw response headers, each line ended by CR LF; empty when they cannot be had.
// Headers longer than the first buffer are asked for again with the size WinInet names.
std::string query_raw_headers(HINTERNET request) {
    std::string buffer(kHeaderBuffer, ' ');
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD length = static_cast<DWORD>(buffer.size());
        if (HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, &buffer[0], &length, nullptr))
            return std::string(buffer.c_str());
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length <= buffer.size()) break;
        buffer.assign(static_cast<size_t>(length) + 1, ' ');
    }
    return std::string();
}

// How long a connect, a send or a read on `h` may wait. Set on the connection and the
// request: a time-out on the internet handle alone is not kept by every WinInet.
void set_call_timeouts(HINTERNET h, DWORD ms) {
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionA(h, option, &ms, sizeof ms);
}

}  // namespace

std::string http_user_agent(const std::string& headers) {
    if (!contains_text(headers, "User-Agent:")) return kDefaultUserAgent;
    return trim_blanks(get_text_between(headers, "User-Agent:", "\r\n"));
}

DWORD http_request_flags(bool https, const std::string& cookies, bool redirects_allowed) {
    if (https) return INTERNET_FLAG_SECURE;
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
    if (!trim_blanks(cookies).empty()) flags |= INTERNET_FLAG_NO_COOKIES;
    if (!redirects_allowed) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    return flags;
}

std::string http_request_headers(std::string headers, const std::string& url, bool post,
                                 const std::string& post_data, const std::string& cookies) {
    if (!contains_text(headers, "Accept")) headers += kDefaultAcceptLine;
    if (contains_text(headers, "RefererNo")) {
        const int32_t at = find_text(headers, "RefererNo");
        if (at > 0) headers.erase(static_cast<size_t>(at - 1), 9);
    } else if (!contains_text(headers, "Referer")) {
        headers += "Referer: " + url + "\r\n";
    }
    if (!contains_text(headers, "Accept-Language")) headers += kDefaultLanguageLine;
    if (post && !post_data.empty()) {
        if (!contains_text(headers, "Content-Type")) headers += kPostContentTypeLine;
        if (!contains_text(headers, "Content-Length"))
            headers += "Content-Length: " + std::to_string(post_data.size()) + "\r\n";
    }
    if (!cookies.empty()) headers += "Cookie: " + cookies + "\r\n\r\n";
    return headers;
}

std::string gather_set_cookies(const std::string& raw_headers, std::vector<CookieToStore>* to_store) {
    std::string gathered;
    if (!contains_text(raw_headers, "Set-Cookie: ")) return gathered;
    size_t pos = 0;
    while (pos < raw_headers.size()) {
        size_t lf = raw_headers.find('\n', pos);
        if (lf == std::string::npos) lf = raw_headers.size();
        std::string line;
        for (size_t i = pos; i < lf; ++i)
            if (raw_headers[i] != '\r') line += raw_headers[i];
        pos = lf + 1;
        if (!contains_text(line, "Set-Cookie: ")) continue;
        line = line.size() > 12 ? line.substr(12) : std::string();
        // A line without ";" is one whole name=value pair.
        gathered += (find_text(line, ";") > 0 ? get_text_before(line, ";") : line) + ";";
        const int32_t eq = find_text(line, "=");
        CookieToStore c;
        c.name = eq > 0 ? line.substr(0, static_cast<size_t>(eq - 1)) : std::string();
        c.data = eq > 0 ? line.substr(static_cast<size_t>(eq)) : line;
        to_store->push_back(c);
    }
    return gathered;
}

void execute_http_request(HttpCarrier* carrier) {
    std::vector<std::string> slots;
    if (!carrier->read_slots(&slots)) return;

    const std::string url = std::string(slots[0].c_str());
    const std::string method = std::string(slots[1].c_str());
    const std::string proxy = std::string(slots[2].c_str());
    const std::string& post_data = slots[4];
    const std::string cookies = std::string(slots[5].c_str());
    const bool redirects = slots[6] == "真";
    const bool https = find_text(lower_ascii(url), "https://") > 0;
    const bool post = method == "POST";
    const std::string host = get_url_host(url);
    const std::string path = get_url_path(url);
    std::string headers = std::string(slots[3].c_str());

    auto write_back = [&](const std::string& body, const std::string& set_cookies, const std::string& raw) {
        if (carrier->abandoned()) return;  // nobody reads it any more
        slots[0] = body;
        slots[1] = set_cookies;
        slots[5] = raw;
        carrier->write_slots(slots);
    };
    // Nothing could be opened, or the body ran past its limit: the handles opened so
    // far are closed, latest first, and the body, the cookies and the headers go back
    // empty (rather than the method and cookie texts that were sent in their slots).
    auto fail = [&]() {
        carrier->close(HttpCarrier::request_handle);
        carrier->close(HttpCarrier::connection_handle);
        carrier->close(HttpCarrier::internet_handle);
        write_back(std::string(), std::string(), std::string());
    };

    const std::string agent = http_user_agent(headers);
    HINTERNET internet =
        proxy.empty() ? InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_DIRECT, "", "", 0)
                      : InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PROXY, ("http=" + proxy).c_str(), "", 0);
    if (!internet || !carrier->hold(HttpCarrier::internet_handle, internet)) return fail();

    const INTERNET_PORT port = https ? 443 : static_cast<INTERNET_PORT>(get_url_port(url));
    HINTERNET connection = InternetConnectA(internet, host.c_str(), port, "", "", INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection || !carrier->hold(HttpCarrier::connection_handle, connection)) return fail();
    set_call_timeouts(connection, carrier->call_timeout_ms());

    const DWORD flags = http_request_flags(https, cookies, redirects);
    HINTERNET request = HttpOpenRequestA(connection, method.c_str(), path.c_str(), "HTTP/1.1", "", nullptr, flags, 0);
    if (!request || !carrier->hold(HttpCarrier::request_handle, request)) return fail();
    set_call_timeouts(request, carrier->call_timeout_ms());

    headers = http_request_headers(headers, url, post, post_data, cookies);
    // A failed send shows as an empty body.
    if (!carrier->abandoned()) {
        HttpSendRequestA(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                         post && !post_data.empty() ? const_cast<char*>(post_data.data()) : nullptr,
                         post ? static_cast<DWORD>(post_data.size()) : 0);
    }

    // The body, up to the carrier's limit: a longer one fails the request whole, its
    // connection dropped unread, and nothing of it (body, headers or cookies) goes
    // back or reaches the cookie store.
    std::string body;
    std::vector<char> chunk(kChunk);
    const uint64_t limit = carrier->body_limit();
    while (!carrier->abandoned()) {
        DWORD read = 0;
        InternetReadFile(request, chunk.data(), kChunk, &read);
        if (read == 0) break;
        if (read > limit - body.size()) {
            carrier->mark_too_large();
            return fail();
        }
        body.append(chunk.data(), read);
    }

    const std::string raw = carrier->abandoned() ? std::string() : query_raw_headers(request);

    carrier->close(HttpCarrier::request_handle);
    carrier->close(HttpCarrier::connection_handle);
    carrier->close(HttpCarrier::internet_handle);

    std::vector<CookieToStore> to_store;
    const std::string set_cookies = gather_set_cookies(raw, &to_store);
    for (const CookieToStore& c : to_store)
        if (!carrier->store_cookie("http://" + host, c.name, c.data)) break;
    write_back(body, set_cookies, raw);
}
